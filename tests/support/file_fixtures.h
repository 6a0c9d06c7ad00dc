#pragma once

#include <filesystem>
#include <system_error>

#include "platform/system.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"

// Fixtures on the file system that Qt's file classes do not make.

// Sets the permission bits of `path` to exactly `permissions`; false when the system refuses.
inline bool set_permissions(const std::filesystem::path& path, std::filesystem::perms permissions) {
    std::error_code error;
    std::filesystem::permissions(path, permissions, std::filesystem::perm_options::replace, error);
    return !error;
}

using platform::test_support::make_symbolic_link;

// Skips the case where taking rights away (platform::test_support::NoAccess) keeps nothing
// from this process: the superuser of a POSIX system may use every file; Wine enforces no
// access lists.
#ifdef Q_OS_WIN
#define QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN() QSKIP_UNDER_WINE(WINE_ACCESS_LISTS)
#else
#define QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN()             \
    do {                                               \
        if (platform::running_as_administrator()) {    \
            QSKIP("the superuser may use every file"); \
        }                                              \
    } while (false)
#endif
