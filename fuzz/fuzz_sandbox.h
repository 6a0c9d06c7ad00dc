/*
 * Creates one temporary directory on the first call to fuzz_sandbox() and returns the same path
 * from each later call; a function-local static owns it and deletes it at normal exit.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/temporary_storage.h"

// A private directory for one fuzzer's run, removed when the fuzzer exits.
inline const std::filesystem::path& fuzz_sandbox() {
    static const struct Sandbox {
        std::filesystem::path path;
        Sandbox() {
            const auto created = platform::create_private_directory(
                std::filesystem::temp_directory_path().string(), "fuzz_sandbox_");
            if (!created) {
                std::abort();
            }
            path = *created;
        }
        ~Sandbox() {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } sandbox;
    return sandbox.path;
}
