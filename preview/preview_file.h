#pragma once

#include <string>

#include "base/result.h"
#include "preview/page_sink.h"

// Creates a new, empty "orvane-preview-*.html" file in the system temporary directory,
// exclusively and readable and writable by its owner only, records it as this run's
// (platform/run_record.h) and closes it. Returns its absolute path.
Result<std::string> create_preview_file();

// Writes a page into the existing file at `path` (UTF-8 without BOM, platform line endings),
// replacing what it held, and closes it: `write_page` writes the page into the sink it is
// handed. A failure also for a page that is not valid UTF-8; the file is never created
// here, and what a failure left in it is the caller's to remove.
Result<> write_page_into(const std::string& path, const PageWriter& write_page);

// Both in one: a new preview file holding the page. Returns its absolute path; on a
// failure the file is removed.
Result<std::string> write_preview_file(const PageWriter& write_page);

// The file URL of an absolute native path, percent-encoded where needed.
std::string file_url(const std::string& absolute_path);
