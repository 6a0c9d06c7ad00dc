/*
 * Grows the storage into a new block; when allocation fails, the old block, its content and
 * capacity stay as they were.
 */
#include "catalogue/whole_file_buffer.h"

#include <algorithm>

bool WholeFileBuffer::grow(std::size_t needed, std::size_t kept) {
    if (needed <= capacity_) {
        return true;
    }
    auto larger = allocate(needed);
    if (!larger) {
        return false;
    }
    std::copy_n(data_.get(), kept, larger.get());
    data_ = std::move(larger);
    capacity_ = needed;
    return true;
}
