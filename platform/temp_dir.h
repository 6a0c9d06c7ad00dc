#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a failure to find the system temporary directory says, wherever it is found.
inline constexpr std::string_view missing_temp_dir = "システムの一時フォルダが見つかりません";

// The system temporary directory (native path) as the toolkit finds it; nullopt with
// `error` set to missing_temp_dir when the directory that TMPDIR names does not exist, so
// that nothing falls back to the file system's root.
std::optional<std::string> system_temp_dir(std::string& error);
