#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// A private directory for one fuzzer's run, removed when the fuzzer exits.
inline const std::filesystem::path& fuzz_sandbox() {
    static const struct Sandbox {
        std::filesystem::path path;
        Sandbox() {
            std::string pattern = (std::filesystem::temp_directory_path() / "orvane_fuzz_XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                std::abort();
            }
            path = pattern;
        }
        ~Sandbox() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } sandbox;
    return sandbox.path;
}
