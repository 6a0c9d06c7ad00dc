#pragma once

#include <filesystem>
#include <system_error>

#include "platform/test_support.h"

// Fixtures on the file system that Qt's file classes do not make.

// Sets the permission bits of `path` to exactly `permissions`; false when the system refuses.
inline bool set_permissions(const std::filesystem::path& path, std::filesystem::perms permissions) {
    std::error_code error;
    std::filesystem::permissions(path, permissions, std::filesystem::perm_options::replace, error);
    return !error;
}

using platform::test_support::make_symbolic_link;
