#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// Uniquely named entries in a directory (the system temporary directory, mostly; "" is the
// working directory): the name is `prefix`, a random part the system draws until it is
// free, then `suffix`.
namespace platform {

// A new directory readable only by the user; its path.
Result<std::string> create_private_directory(const std::string& directory, std::string_view prefix);

// A new, exclusively created empty file readable and writable only by the user; its path.
Result<std::string> create_private_file(const std::string& directory, std::string_view prefix,
                                        std::string_view suffix);

}  // namespace platform
