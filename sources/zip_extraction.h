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

// The whole failure text when the archive's encrypted members need a password and none was
// given, or the one given is not theirs; both come before anything is written, so that the
// caller can ask for a password and try again.
inline constexpr std::string_view zip_password_request_text =
    "パスワード付きのZIPファイルです。パスワードを入力してください。";
inline constexpr std::string_view zip_password_wrong_text = "パスワードが違います。";

// Extracts every member of the ZIP archive at `zip_path` into the existing directory
// `directory` (native paths), decrypting encrypted members (ZipCrypto, WinZip AES) with
// `password`; a failure is described so that a user can act on it. Members written before
// a failure stay; the caller removes the directory.
Result<> extract_zip_archive(const std::string& zip_path, const std::string& directory,
                             PathRules rules = native_path_rules(),
                             const ExtractionProgress& progress = {},
                             const std::string& password = {});
