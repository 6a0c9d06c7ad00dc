#pragma once

// Reading a ZIP archive: libzip opens it and decodes the data, our own reading of the
// central directory supplies the flags and the names exactly as stored.

#include <zip.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle.h"
#include "base/result.h"
#include "platform/files.h"

using ZipArchive = Handle<zip_discard>;

// Opens the ZIP archive in the open regular file `file` read-only. libzip's stricter
// consistency checks are not asked for: they also refuse what other readers open (bytes
// after the end record, a date that differs between the headers); `check_member_layout`
// makes the checks that matter. `file` stays open and usable.
Result<ZipArchive> open_zip_archive(const platform::OpenFile& file);

// One entry of a ZIP archive's central directory, as its bytes say.
struct CentralEntry {
    std::uint16_t flags = 0;  // general-purpose bit flag
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
    std::string raw_name;
    bool has_unicode_path_field = false;  // Info-ZIP extra field 0x7075
    // The UTF-8 name of the first such field whose CRC-32 matches `raw_name`.
    std::optional<std::string> unicode_path;
};

struct CentralDirectory {
    std::vector<CentralEntry> entries;
    std::uint64_t offset = 0;  // where the directory lies in the file
    std::uint64_t size = 0;
};

// Reads the central directory that an end-of-central-directory record near the end of the
// open file `file` points to, trying the records nearest the end first, and returns the
// first directory that `accept` takes. Every offset and length is checked against the
// file; nullopt when no record leads to a directory that `accept` takes.
std::optional<CentralDirectory> find_central_directory(
    const platform::OpenFile& file, std::uint64_t file_size,
    const std::function<bool(const CentralDirectory&)>& accept);

// A member that cannot be read safely, and why.
struct MemberFault {
    std::size_t index;
    std::string reason;
};

// Reads each member's local header and checks that it agrees with the directory entry
// (signature, name, method, CRC-32 and sizes; a member with a data descriptor may leave
// them zero), that its extra fields are well formed, and that the headers and data of all
// members lie before the central directory without overlapping one another. Overlapping
// members are how a small ZIP bomb makes many entries of one stretch of data.
std::optional<MemberFault> check_member_layout(const platform::OpenFile& file,
                                               const CentralDirectory& directory);

// General-purpose flag bit 11: the member's name is UTF-8.
inline constexpr std::uint16_t zip_flag_utf8_name = 0x0800;

// The member's name as UTF-8. Marked UTF-8 by `flags`: the raw bytes themselves, nullopt
// when they are not valid UTF-8. Otherwise the first that applies: `unicode_path` (the
// Info-ZIP Unicode Path of the entry) when it is valid UTF-8; the raw bytes when they are
// valid UTF-8 (Info-ZIP on Linux and macOS sets no flag); the raw bytes read as code page
// 932 when every byte fits it (Japanese Windows sets no flag); else code page 437 (the
// original IBM PC character set), which reads any bytes.
std::optional<std::string> decode_member_name(std::string_view raw_name, std::uint16_t flags,
                                              const std::optional<std::string>& unicode_path);

// The usual name of a compression method, for messages ("Deflate64", "xz", ...); an
// unknown number gets a name that says so.
std::string compression_method_name(std::uint16_t method);

// True for the compression methods whose data extraction can decode: stored, deflate and
// bzip2 (decoded by libzip) and LZMA.
bool is_supported_method(std::uint16_t method);

// How a member's data is encrypted (ZIP_EM_NONE: not at all) and compressed beneath: an AES
// member records method 99 in its headers and its own method in its AES extra field, which
// libzip reads. nullopt when libzip cannot tell.
struct MemberCoding {
    std::uint16_t encryption = ZIP_EM_NONE;
    std::uint16_t method = 0;
};
std::optional<MemberCoding> member_coding(zip_t* archive, zip_uint64_t index,
                                          const CentralEntry& entry);

// True when `password` is not the one of encrypted member `index`: ZipCrypto's check byte
// and AES's password verifier tell it before any data is decoded.
bool is_wrong_password(zip_t* archive, zip_uint64_t index, const char* password);

// Reads the data of member `index` of `archive` to its end, in chunks the size of
// `buffer`, decrypting it with `password` (null: none) and decoding `method`, and writes it
// to `out` (or nowhere when `out` is -1), checking the uncompressed size and the CRC-32 that
// `entry` records.
Result<> copy_member_data(zip_t* archive, zip_uint64_t index, const CentralEntry& entry,
                          std::uint16_t method, const char* password, int out,
                          std::vector<char>& buffer);
