#pragma once

#include <optional>
#include <string>

#include "preview/page_sink.h"

// Creates a new, empty "*.html" file in the system temporary directory, exclusively and
// readable and writable by its owner only, and closes it. Returns its absolute path, or
// nullopt with `error` set.
std::optional<std::string> create_preview_file(std::string& error);

// Writes a page into the existing file at `path` (UTF-8 without BOM, platform line endings),
// replacing what it held, and closes it: `write_page` writes the page into the sink it is
// handed. False with `error` set, also for a page that is not valid UTF-8; the file is
// never created here, and what a failure left in it is the caller's to remove.
bool write_page_into(const std::string& path, const PageWriter& write_page, std::string& error);

// Both in one: a new preview file holding the page. Returns its absolute path, or nullopt
// with `error` set and the file removed.
std::optional<std::string> write_preview_file(const PageWriter& write_page, std::string& error);

// The file URL of an absolute native path, percent-encoded where needed.
std::string file_url(const std::string& absolute_path);
