#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// What a failure to find the system temporary directory says, wherever it is found.
inline constexpr std::string_view missing_temp_dir = "システムの一時フォルダが見つかりません";

// The system temporary directory (native path) as the toolkit finds it; missing_temp_dir is
// the failure when the directory that TMPDIR names does not exist, so that nothing falls back
// to the file system's root.
Result<std::string> system_temp_dir();
