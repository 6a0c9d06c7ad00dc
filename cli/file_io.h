#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "preview/page_sink.h"

// Pages are written while they are generated (PageWriter, page_sink.h); a failure of the sink
// is the write's failure, any other failure the system's description. A regular file that a
// failed write left incomplete (a full disk, a file size limit) is removed, and the failure
// ends in " (the incomplete file was removed)"; a device or a pipe written to stays.

// Creates the file, which must not exist yet, and writes the page into it.
Result<> write_new_page(const std::string& path, const PageWriter& write_page);

// Creates or truncates the file and writes the page into it.
Result<> write_page_file(const std::string& path, const PageWriter& write_page);

// Creates the file, which must not exist yet, and writes `bytes` into it.
Result<> write_new_file(const std::string& path, std::string_view bytes);

// Copies `source` into `target`, which must not exist yet.
Result<> copy_to_new_file(const std::string& source, const std::string& target);

// Writes the page to standard output once it is complete: it is spooled in a temporary file
// first, as bytes sent out cannot be taken back.
Result<> write_page_to_standard_output(const PageWriter& write_page);
