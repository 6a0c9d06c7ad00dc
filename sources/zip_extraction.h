#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/paths.h"
#include "base/result.h"

// What a long extraction shows while it runs, with the members done of the archive's.
inline constexpr std::string_view extraction_progress_label = "ZIPファイルを展開しています…";

// Told the members done of the archive's before the first member and after each one; when
// it returns false the extraction stops there with extraction_stopped_text.
using ExtractionProgress = std::function<bool(std::size_t done, std::size_t members)>;
inline constexpr std::string_view extraction_stopped_text = "展開を中断しました";

// Extracts every member of the ZIP archive at `zip_path` into the existing directory
// `directory` (native paths); a failure is described so that a user can act on it.
// Members written before a failure stay; the caller removes the directory.
Result<> extract_zip_archive(const std::string& zip_path, const std::string& directory,
                             PathRules rules = native_path_rules(),
                             const ExtractionProgress& progress = {});
