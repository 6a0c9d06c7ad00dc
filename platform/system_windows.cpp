#include "platform/system.h"

#include <io.h>

#include <cstdio>

#include "platform/win32.h"

#include <psapi.h>

namespace platform {

bool processor_has_ssse3() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
    return has_ssse3;
#else
    return false;
#endif
}

bool running_as_administrator() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
        return false;
    }
    BOOL member = FALSE;
    const bool known = CheckTokenMembership(nullptr, administrators, &member) != 0;
    FreeSid(administrators);
    return known && member != FALSE;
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
    return _isatty(_fileno(stderr)) != 0;
}

std::size_t standard_error_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) {
            return static_cast<std::size_t>(width);
        }
    }
    return 80;
}

}  // namespace platform
