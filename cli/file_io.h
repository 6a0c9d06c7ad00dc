#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whole-file writes on native paths; `error` gets the system's description on failure.

// The whole content of a file; nullopt with `error` set when it cannot be read.
std::optional<std::string> read_file(const std::string& path, std::string& error);

// Creates the file, which must not exist yet, and writes `bytes` into it. A file left
// incomplete by a failed write is removed again.
bool write_new_file(const std::string& path, std::string_view bytes, std::string& error);

// Creates or truncates the file and writes `bytes` into it.
bool write_file(const std::string& path, std::string_view bytes, std::string& error);

// Writes `bytes` to standard output.
bool write_standard_output(std::string_view bytes, std::string& error);
