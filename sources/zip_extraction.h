#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "base/result.h"
#include "platform/files.h"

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

// A member written under another name than the archive gives it (see plan_member_paths).
struct RenamedMember {
    std::string written;   // its path below the extraction directory, components joined by "/"
    std::string archived;  // its name as the archive holds it, decoded
    std::string archive;   // the nested archive that holds it, as `written` is given; empty for
                           // the archive extracted first
};

// An archive inside the extracted one that was left as a file, and why.
struct NestedArchiveLeft {
    std::string archive;  // its path below the extraction directory, components joined by "/"
    std::string reason;
};

// What an extraction wrote otherwise than the archive names it.
struct ExtractionReport {
    std::vector<RenamedMember> renamed;  // in the archives' order
    // The files written whose names have the suffix ".zip", each once, paths as `written`.
    std::vector<std::string> archives;
    // Of those (and the archives inside them), the ones extracted into a folder beside each and
    // the ones left as files (sources/nested_archives.h).
    std::vector<std::string> nested;
    std::vector<NestedArchiveLeft> left;
};

// The free space that an archive and the archives nested in it may take together: the share
// of what was free when the first of them was extracted.
struct SpaceAllowance {
    std::optional<platform::FreeSpace> at_start;  // measured by the first extraction that needs it
    std::uint64_t taken = 0;                      // what the extractions so far may take at most
};

// Extracts every member of the ZIP archive at `zip_path` into the existing directory
// `directory` (native paths), decrypting encrypted members (ZipCrypto, WinZip AES) with
// `password`; a failure is described so that a user can act on it. Members written before
// a failure stay; the caller removes the directory. With `allowance`, the members count
// against it together with the extractions before; otherwise against this one's free space.
Result<ExtractionReport> extract_zip_archive(const std::string& zip_path,
                                             const std::string& directory,
                                             PathRules rules = native_path_rules(),
                                             const ExtractionProgress& progress = {},
                                             const std::string& password = {},
                                             SpaceAllowance* allowance = nullptr);
