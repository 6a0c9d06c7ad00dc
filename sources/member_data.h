#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sources/central_directory.h"

// True for the compression methods whose data extraction can decode: stored, deflate and
// bzip2 (decoded by libzip) and LZMA.
bool is_supported_method(std::uint16_t method);

// Reads the data of member `index` of `archive` to its end, in chunks the size of
// `buffer`, and writes it to `out` (or nowhere when `out` is -1), checking the
// uncompressed size and the CRC-32 that `entry` records. Returns a failure description.
std::optional<std::string> copy_member_data(zip_t* archive, zip_uint64_t index,
                                            const CentralEntry& entry, int out,
                                            std::vector<char>& buffer);
