/*
 * Turns text to UTF-16 and writes it to a standard stream: straight to a console where there is
 * one, otherwise as bytes in a code page for a file or pipe. The hidden-line reader prompts
 * through the same writer on the error stream, reads with echo off, then puts the console's input
 * mode back before it returns.
 */
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/win32.h"

void write_console_text(std::string_view text, ConsoleStream stream) {
    if (text.empty()) {
        return;
    }
    HANDLE output =
        GetStdHandle(stream == ConsoleStream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    // A process started without standard handles borrows its parent's console; with no parent
    // console the text is dropped.
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
            return;
        }
        output = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
        if (output == INVALID_HANDLE_VALUE) {
            return;
        }
    }
    std::wstring lines;
    for (const wchar_t c : win32::wide(text)) {
        if (c == L'\n') {
            lines += L'\r';
        }
        lines += c;
    }
    DWORD written = 0;
    DWORD mode = 0;
    // This succeeds only for a console, so redirected output falls through to the byte path below.
    if (GetConsoleMode(output, &mode)) {
        if (text.find('\x1b') != std::string_view::npos &&
            (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
            SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
        // A console takes UTF-16 whatever its code page.
        WriteConsoleW(output, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
        return;
    }
    UINT code_page = GetConsoleOutputCP();
    // Zero means the process has no console, so the system's ANSI code page stands in.
    if (code_page == 0) {
        code_page = GetACP();
    }
    const int size = static_cast<int>(lines.size());
    // The first call only measures, the second fills a buffer of exactly that length.
    const int length =
        WideCharToMultiByte(code_page, 0, lines.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(code_page, 0, lines.data(), size, bytes.data(), length, nullptr, nullptr);
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::optional<std::string> read_hidden_line(std::string_view prompt) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    // Redirected input has no console mode, so it is turned down before the prompt appears.
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved)) {
        return std::nullopt;
    }
    write_console_text(prompt, ConsoleStream::Error);
    SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                              ENABLE_PROCESSED_INPUT);
    std::wstring line;
    bool ended = false;
    wchar_t c = 0;
    DWORD got = 0;
    // Ctrl-C ends the read with nothing read.
    while (ReadConsoleW(input, &c, 1, &got, nullptr) && got == 1) {
        if (c == L'\n') {
            ended = true;
            break;
        }
        if (c != L'\r') {
            line.push_back(c);
        }
    }
    SetConsoleMode(input, saved);
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    write_console_text("\n", ConsoleStream::Error);
    std::optional<std::string> text;
    if (ended) {
        text = win32::utf8(line);
    }
    // Volatile stores are kept by the compiler even though the buffer is freed right after.
    volatile wchar_t* units = line.data();
    for (std::size_t i = 0; i < line.size(); ++i) {
        units[i] = L'\0';
    }
    return text;
}
