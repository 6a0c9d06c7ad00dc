#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/command.h"
#include "sources/nested_archives.h"

// How a command that extracts an archive gets the password of its encrypted members:
// --password-file FILE (password_file_option), the file's first line without its line end;
// else, with standard input on a terminal, asked for with the echo off; else none. Never
// from the arguments or the environment.

// Extracts `archive` into `directory` with `extraction` (ArchiveExtraction::extract), asking
// for the password on the terminal when the archive needs one and `password_file` (null when
// not given) names none. A failure for want of the right password says so and sets
// `password_failed`.
Result<ExtractionReport> extract_with_password(
    ArchiveExtraction& extraction, const std::string& archive, const std::string& directory,
    const std::string* password_file, const ExtractionProgress& progress, bool& password_failed);

// What a line about a member written under another name says after its path: "the archive
// names it NAME", or "a/inner.zip names it NAME" for a member of a nested archive.
std::string renamed_reason(const RenamedMember& member);

// A line on stderr for each member written under another name ("renamed PATH: ...") and for
// each nested archive left a file ("PATH: why"), paths in the system's notation.
void report_extraction(std::string_view command, const ExtractionReport& report);
