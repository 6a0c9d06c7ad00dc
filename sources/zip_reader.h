#pragma once

// Reading a ZIP archive: libzip opens it and decodes the data, our own reading of the
// central directory supplies the flags and the names exactly as stored.

#include <zip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ZipArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDiscarder>;

// Opens the ZIP archive in the open regular file `fd` read-only, with libzip's stricter
// consistency checks, so that a damaged archive fails here. `fd` stays open and usable.
// Returns null with `failure` set to a description.
ZipArchive open_zip_archive(int fd, std::string& failure);

// One entry of a ZIP archive's central directory, as its bytes say.
struct CentralEntry {
    std::uint16_t flags = 0;  // general-purpose bit flag
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::string raw_name;
    bool has_unicode_path_field = false;  // Info-ZIP extra field 0x7075
};

using CentralDirectory = std::vector<CentralEntry>;

// Reads the central directory that an end-of-central-directory record near the end of the
// open file `fd` points to, trying the records nearest the end first, and returns the
// first directory that `accept` takes. Every offset and length is checked against the
// file; nullopt when no record leads to a directory that `accept` takes.
std::optional<CentralDirectory> find_central_directory(
    int fd, std::uint64_t file_size, const std::function<bool(const CentralDirectory&)>& accept);

// General-purpose flag bit 11: the member's name is UTF-8.
inline constexpr std::uint16_t zip_flag_utf8_name = 0x0800;

// The member's name as UTF-8: the raw bytes themselves when `flags` marks them as UTF-8,
// read as code page 437 (the original IBM PC character set) otherwise. nullopt when
// marked UTF-8 but not valid UTF-8.
std::optional<std::string> decode_member_name(std::string_view raw_name, std::uint16_t flags);

// The usual name of a compression method, for messages ("Deflate64", "xz", ...); an
// unknown number gets a name that says so.
std::string compression_method_name(std::uint16_t method);

// True for the compression methods whose data extraction can decode: stored, deflate and
// bzip2 (decoded by libzip) and LZMA.
bool is_supported_method(std::uint16_t method);

// Reads the data of member `index` of `archive` to its end, in chunks the size of
// `buffer`, and writes it to `out` (or nowhere when `out` is -1), checking the
// uncompressed size and the CRC-32 that `entry` records. Returns a failure description.
std::optional<std::string> copy_member_data(zip_t* archive, zip_uint64_t index,
                                            const CentralEntry& entry, int out,
                                            std::vector<char>& buffer);
