// The jobs that an interrupt ends, and how a process starts in one.
#include "platform/running_processes.h"

#include <algorithm>
#include <cstring>

namespace platform {

std::mutex tracked_mutex;
// The handles belong to the live Job objects. Each destructor erases its handle under the mutex
// before the member closes it, so whoever holds the mutex meets no closed handle here.
std::vector<HANDLE> tracked_jobs;

void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line += L' ';
    }
    // An empty argument takes the quoted path too, since without its pair of quotes it would
    // vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are counted instead of written at once, because how many are needed depends on
    // the character that ends the run.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last of which escapes the quote: one
        // becomes three. Before any other character they keep their number, so C:\my dir keeps its
        // single backslash.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring native_notation(const std::string& path) {
    std::wstring native = win32::wide(path);
    std::replace(native.begin(), native.end(), L'/', L'\\');
    return native;
}

win32::OwnedHandle inheritable_null_device(DWORD access) {
    // TRUE makes the handle inheritable from its creation, so a child can be given it as a
    // standard handle.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return win32::OwnedHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherited, OPEN_EXISTING, 0, nullptr));
}

namespace {

// The C runtime's table of the descriptors a child starts with, which it reads from
// STARTUPINFO's lpReserved2 at its start: their count, a flag byte each, then a handle each.
std::vector<unsigned char> descriptor_table(const std::vector<HANDLE>& handles) {
    constexpr unsigned char open = 0x01;
    constexpr unsigned char pipe = 0x08;
    constexpr unsigned char device = 0x40;
    const int count = static_cast<int>(handles.size());
    // With four handles in a 64-bit build this is 4 + 4 * (1 + 8) = 40 bytes.
    std::vector<unsigned char> table(sizeof count + handles.size() * (1 + sizeof(HANDLE)));
    std::memcpy(table.data(), &count, sizeof count);
    unsigned char* const flags = table.data() + sizeof count;
    unsigned char* const slots = flags + handles.size();
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const DWORD type = GetFileType(handles[i]);
        flags[i] = type == FILE_TYPE_PIPE   ? open | pipe
                   : type == FILE_TYPE_CHAR ? open | device
                                            : open;
        // The slots follow the flag bytes without padding and may be unaligned (three handles put
        // the first at offset 7), hence memcpy and not an assignment through a pointer.
        std::memcpy(slots + i * sizeof(HANDLE), &handles[i], sizeof(HANDLE));
    }
    return table;
}

}  // namespace

bool start_in_job(const std::wstring& program, std::wstring command_line,
                  const std::wstring* environment, const std::array<HANDLE, 3>& standard,
                  const Job& job, PROCESS_INFORMATION& started,
                  const std::vector<HANDLE>* descriptors) {
    STARTUPINFOEXW startup{};
    // The size of the plain structure, raised to the extended one only when an attribute list is
    // attached.
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard[0];
    startup.StartupInfo.hStdOutput = standard[1];
    startup.StartupInfo.hStdError = standard[2];
    DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    std::vector<HANDLE> inherited;
    std::vector<unsigned char> table;
    std::vector<unsigned char> attributes;
    if (descriptors != nullptr) {
        // The standard handles go first, as descriptors 0 to 2, which puts the caller's at 3 and
        // up. The attribute list refers to this vector's storage, so it must not change until the
        // list is deleted.
        inherited.assign(standard.begin(), standard.end());
        inherited.insert(inherited.end(), descriptors->begin(), descriptors->end());
        table = descriptor_table(inherited);
        startup.StartupInfo.cbReserved2 = static_cast<WORD>(table.size());
        startup.StartupInfo.lpReserved2 = table.data();
        SIZE_T size = 0;
        // This call only asks for the size: it fails and leaves in `size` the bytes that the list
        // needs.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) {
            return false;
        }
        if (!UpdateProcThreadAttribute(startup.lpAttributeList, 0,
                                       PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                       inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            // Kept across the cleanup, which may set an error of its own, so that the caller reads
            // the one that matters.
            const DWORD error = GetLastError();
            DeleteProcThreadAttributeList(startup.lpAttributeList);
            SetLastError(error);
            return false;
        }
        startup.StartupInfo.cb = sizeof startup;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    // CreateProcessW may write into the command line, which is why it is taken by value.
    // Inheritance is on in both modes, and the handle list, when present, narrows it to the
    // handles named there.
    const BOOL created = CreateProcessW(
        program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
        environment != nullptr ? const_cast<wchar_t*>(environment->c_str()) : nullptr, nullptr,
        &startup.StartupInfo, &started);
    if (descriptors != nullptr) {
        const DWORD error = GetLastError();
        DeleteProcThreadAttributeList(startup.lpAttributeList);
        SetLastError(error);
    }
    if (!created) {
        return false;
    }
    // The process is still suspended here, so when the job does not take it, it ends without
    // having run any of its program.
    if (!job.take(started.hProcess)) {
        const DWORD error = GetLastError();
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        SetLastError(error);
        return false;
    }
    ResumeThread(started.hThread);
    // On success the process handle in `started` stays open, and closing it falls to the caller.
    CloseHandle(started.hThread);
    return true;
}

std::wstring environment_with(const std::vector<std::pair<std::wstring, std::wstring>>& settings) {
    const auto replaced = [&](std::wstring_view entry) {
        return std::ranges::any_of(settings, [entry](const auto& setting) {
            const std::wstring& name = setting.first;
            // The equals sign must stand right after the name, so a setting for PATH replaces
            // Path=... but leaves PATHEXT=... alone.
            return entry.size() > name.size() && entry[name.size()] == L'=' &&
                   _wcsnicmp(entry.data(), name.c_str(), name.size()) == 0;
        });
    };
    std::wstring block;
    if (wchar_t* strings = GetEnvironmentStringsW(); strings != nullptr) {
        // The strings lie end to end, each with its own terminating zero, and an empty one ends
        // them.
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
            if (!replaced(entry)) {
                block.append(entry).push_back(L'\0');
            }
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : settings) {
        block.append(name).append(L"=").append(value).push_back(L'\0');
    }
    // The empty string that ends the block; without it the reader would run past the last entry.
    block.push_back(L'\0');
    return block;
}

}  // namespace platform
