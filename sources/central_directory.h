#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
