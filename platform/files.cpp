#include "platform/files.h"

// What every system does alike over the facilities of files_SYSTEM.cpp.

namespace platform {

Result<> write_file(const std::string& path, std::string_view bytes, Creation creation) {
    auto file = OpenFile::create(path, creation);
    if (!file) {
        return file.reason();
    }
    Result<> written = file->write_all(bytes.data(), bytes.size());
    if (auto closed = file->close(); !closed && written) {
        written = closed;
    }
    if (!written && creation == Creation::New) {
        static_cast<void>(remove_file(path));
    }
    return written;
}

}  // namespace platform
