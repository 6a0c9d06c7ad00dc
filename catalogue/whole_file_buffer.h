#pragma once

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.h"

// Holds one file's whole content at a time. Reused from file to file, so that reading many
// files neither allocates nor clears memory for each of them.
class WholeFileBuffer {
public:
    // The whole content of the file at `path` (a native path), valid until the next read;
    // nullopt when it cannot be opened or read (a directory, for instance).
    std::optional<std::string_view> read(const std::string& path);

    // When the buffer grew beyond `bytes` for an unusually large file, lets the system take
    // that memory back whenever it needs it; until then the next large file reuses it without
    // the cost of fresh pages. The buffer stays usable either way.
    void let_system_reclaim_beyond(std::size_t bytes);

private:
    // Makes room for `needed` bytes, keeping the first `kept` bytes of the content.
    bool grow(std::size_t needed, std::size_t kept);

    using Storage = Handle<std::free, char>;
    static Storage allocate(std::size_t bytes);

    Storage data_;
    std::size_t capacity_ = 0;
};
