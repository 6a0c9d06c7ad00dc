#pragma once

#include <functional>
#include <optional>
#include <string>

#include "preview/page_sink.h"

// Writes a page to a new, exclusively created "*.html" file in the system temporary
// directory (mode 0600, UTF-8 without BOM, platform line endings) and closes it:
// `write_page` writes the page into the sink it is handed. Returns the file's absolute path,
// or nullopt with `error` set, also for a page that is not valid UTF-8; the file is then
// removed.
std::optional<std::string> write_preview_file(const std::function<void(PageSink&)>& write_page,
                                              std::string& error);

// The file URL of an absolute native path, percent-encoded where needed.
std::string file_url(const std::string& absolute_path);
