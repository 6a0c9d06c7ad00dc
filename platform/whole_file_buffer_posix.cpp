#include "catalogue/whole_file_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Large buffers are placed on huge pages where the system offers them: a fresh buffer for a
// file of many megabytes otherwise costs a page fault per 4 KiB while read() fills it.
// They are also aligned to huge pages, which madvise needs.
constexpr std::size_t huge_page = std::size_t{2} << 20;

}  // namespace

WholeFileBuffer::Storage WholeFileBuffer::allocate(std::size_t bytes) {
    if (bytes < huge_page) {
        return Storage(static_cast<char*>(std::malloc(bytes)));
    }
    const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    Storage storage(static_cast<char*>(std::aligned_alloc(huge_page, rounded)));
    if (storage) {
        ::madvise(storage.get(), rounded, MADV_HUGEPAGE);  // a hint; refused is fine
    }
    return storage;
}

std::optional<std::string_view> WholeFileBuffer::read(const std::string& path) {
    const Handle<::close> file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0) {
        return std::nullopt;
    }
    // One byte more than the size, so that a file read whole usually takes one read() and the
    // end-of-file read after it.
    if (!grow(static_cast<std::size_t>(status.st_size) + 1, 0)) {
        return std::nullopt;
    }
    std::size_t length = 0;
    while (true) {
        if (length == capacity_ && !grow(capacity_ * 2, length)) {
            return std::nullopt;
        }
        const ssize_t got = ::read(file.get(), data_.get() + length, capacity_ - length);
        if (got == 0) {
            return std::string_view(data_.get(), length);
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        length += static_cast<std::size_t>(got);
    }
}

void WholeFileBuffer::let_system_reclaim_beyond(std::size_t bytes) {
    if (capacity_ <= bytes) {
        return;
    }
    // Buffers of huge-page size are aligned to it (allocate), as madvise requires; a system
    // that cannot free lazily gets the memory back at once.
    if (capacity_ < huge_page || ::madvise(data_.get(), capacity_, MADV_FREE) != 0) {
        data_.reset();
        capacity_ = 0;
    }
}
