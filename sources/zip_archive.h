#pragma once

#include <zip.h>

#include <memory>
#include <string>

struct ZipArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDiscarder>;

// Opens the ZIP archive in the open regular file `fd` read-only, with libzip's stricter
// consistency checks, so that a damaged archive fails here. `fd` stays open and usable.
// Returns null with `failure` set to a description.
ZipArchive open_zip_archive(int fd, std::string& failure);
