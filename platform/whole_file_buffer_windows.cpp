#include "catalogue/whole_file_buffer.h"

#include <cstdlib>

#include "platform/win32.h"

WholeFileBuffer::Storage WholeFileBuffer::allocate(std::size_t bytes) {
    return Storage(static_cast<char*>(std::malloc(bytes)));
}

std::optional<std::string_view> WholeFileBuffer::read(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return std::nullopt;
    }
    const win32::OwnedHandle file(CreateFileW(
        wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
        return std::nullopt;
    }
    // One byte more than the size, so that a file read whole usually takes one read and the
    // end-of-file read after it.
    if (!grow(static_cast<std::size_t>(size.QuadPart) + 1, 0)) {
        return std::nullopt;
    }
    std::size_t length = 0;
    while (true) {
        if (length == capacity_ && !grow(capacity_ * 2, length)) {
            return std::nullopt;
        }
        const std::size_t room = capacity_ - length;
        DWORD got = 0;
        if (!ReadFile(file.get(), data_.get() + length,
                      room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room), &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) {
            return std::string_view(data_.get(), length);
        }
        length += got;
    }
}

void WholeFileBuffer::let_system_reclaim_beyond(std::size_t bytes) {
    // The C runtime's heap has no lazy freeing: the memory goes back at once.
    if (capacity_ > bytes) {
        data_.reset();
        capacity_ = 0;
    }
}
