#pragma once

#include <filesystem>
#include <system_error>

// Fixtures on the file system that Qt's file classes do not make.

// Sets the permission bits of `path` to exactly `permissions`; false when the system refuses.
inline bool set_permissions(const std::filesystem::path& path, std::filesystem::perms permissions) {
    std::error_code error;
    std::filesystem::permissions(path, permissions, std::filesystem::perm_options::replace, error);
    return !error;
}

// A symbolic link at `link` holding `target` as given: a relative target stays relative.
inline bool make_symbolic_link(const std::filesystem::path& target,
                               const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

// The permission bits of `path` itself (a link is not followed); none when nothing is there.
inline std::filesystem::perms permission_bits(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return error ? std::filesystem::perms::none : status.permissions();
}
