#pragma once

#include <optional>
#include <string>
#include <string_view>

// Writes the page to a new, exclusively created "*.html" file in the system temporary
// directory (mode 0600, UTF-8 without BOM, platform line endings) and closes it.
// Returns its absolute path, or nullopt with `error` set.
std::optional<std::string> write_preview_file(std::string_view page, std::string& error);

// The file URL of an absolute native path, percent-encoded where needed.
std::string file_url(const std::string& absolute_path);
