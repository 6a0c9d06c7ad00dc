/*
 * Asks Win32 about the process's rights, memory, console, arguments, environment and browser
 * folders, keeping nothing between calls. Text crosses from UTF-16 to UTF-8 here, so callers
 * handle only UTF-8 strings. The browser search reads its folders through environment_variable,
 * and a question the system fails to answer yields a plain default such as false, zero or 80
 * columns.
 */
#include "platform/system.h"

#include <array>
#include <string_view>

#include "platform/win32.h"

#include <psapi.h>
#include <shellapi.h>

namespace platform {

bool running_as_administrator() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
        return false;
    }
    BOOL member = FALSE;
    // The null token stands for the caller's own. Only an enabled group counts, so an
    // administrator's process that was not elevated gives false.
    const bool known = CheckTokenMembership(nullptr, administrators, &member) != 0;
    FreeSid(administrators);
    return known && member != FALSE;
}

bool browser_needs_no_sandbox() {
    return false;
}

PeakMemory peak_memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return {};
    }
    // Windows keeps no total for children that have ended.
    return {static_cast<long>(counters.PeakWorkingSetSize / 1024), 0};
}

bool standard_error_is_terminal() {
    // A console answers for its mode; _isatty would also call the NUL device a terminal.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t standard_error_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // Both edges are inclusive, so columns 0 to 119 make 120. This is the visible window,
        // which can be narrower than the screen buffer.
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) {
            return static_cast<std::size_t>(width);
        }
    }
    return 80;
}

std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // Starts at 1 to pass over the program's name. When the line could not be split, `wide` is
    // null and the result is empty.
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(win32::utf8(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = win32::wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // A variable set to an empty value also returns length 0, so the error is cleared first,
        // and only ERROR_ENVVAR_NOT_FOUND then means that it is not set.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        // A value that fits is counted without its zero, so the length is below the buffer's size.
        // A value of 300 characters first returns 301, and the second pass, with that much room,
        // returns 300. The loop also copes with a value that grows between two calls.
        if (length < value.size()) {
            value.resize(length);
            return win32::utf8(value);
        }
        value.resize(length);  // the size asked for, its terminating zero included
    }
}

std::vector<std::string> installed_browsers() {
    // Chrome first, since it is there only when the user chose it; Edge comes with the system.
    constexpr std::array<std::string_view, 3> programs{
        "Google\\Chrome\\Application\\chrome.exe",
        "Microsoft\\Edge\\Application\\msedge.exe",
        "Chromium\\Application\\chrome.exe",
    };
    constexpr std::array folders{"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"};
    std::vector<std::string> paths;
    // Programs are the outer loop, so Chrome in each of the folders comes before Edge in the
    // first. The paths are only composed, not checked for existence.
    for (const std::string_view program : programs) {
        for (const char* folder : folders) {
            if (const auto directory = environment_variable(folder);
                directory && !directory->empty()) {
                std::string path = *directory;
                if (path.back() != '\\') {
                    path.push_back('\\');
                }
                paths.push_back(path.append(program));
            }
        }
    }
    return paths;
}

}  // namespace platform
