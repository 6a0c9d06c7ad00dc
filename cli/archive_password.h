#pragma once

#include <string>

#include "base/result.h"
#include "cli/command.h"
#include "sources/zip_extraction.h"

// How a command that extracts an archive gets the password of its encrypted members:
// --password-file FILE (password_file_option), the file's first line without its line end;
// else, with standard input on a terminal, asked for with the echo off; else none. Never
// from the arguments or the environment.

// Extracts `archive` into `directory` as extract_zip_archive does, asking for the password
// on the terminal when the archive needs one and `password_file` (null when not given)
// names none. A failure for want of the right password says so and sets `password_failed`.
Result<> extract_with_password(const std::string& archive, const std::string& directory,
                               const std::string* password_file, const ExtractionProgress& progress,
                               bool& password_failed);
