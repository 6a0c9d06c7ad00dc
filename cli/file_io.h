#pragma once

#include <string>

#include "base/result.h"
#include "preview/page_sink.h"

// Pages are written while they are generated (PageWriter, page_sink.h); a failure of the sink
// is the write's failure, any other failure the system's description.

// Creates the file, which must not exist yet, and writes the page into it. A file left
// incomplete by a failed write is removed again.
Result<> write_new_page(const std::string& path, const PageWriter& write_page);

// Creates or truncates the file and writes the page into it.
Result<> write_page_file(const std::string& path, const PageWriter& write_page);

// Writes the page to standard output once it is complete: it is spooled in a temporary file
// first, as bytes sent out cannot be taken back.
Result<> write_page_to_standard_output(const PageWriter& write_page);
