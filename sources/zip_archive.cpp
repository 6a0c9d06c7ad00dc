#include "sources/zip_archive.h"

#include <unistd.h>

namespace {

std::string describe_open_failure(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reader_text = zip_error_strerror(&error);
    zip_error_fini(&error);
    switch (code) {
    case ZIP_ER_NOZIP:
        return "ZIPファイルではないか、壊れています（" + reader_text + "）";
    case ZIP_ER_INCONS:
        return "ZIPファイルが壊れています（" + reader_text + "）";
    case ZIP_ER_EOF:
        return "ZIPファイルが途中で終わっています（" + reader_text + "）";
    case ZIP_ER_MULTIDISK:
        return "複数に分割されたZIPファイルには対応していません（" + reader_text + "）";
    default:
        return "ZIPファイルを読み取れません（" + reader_text + "）";
    }
}

ZipArchive open_copy(int fd, int flags, int& code) {
    const int copy = ::dup(fd);
    if (copy < 0) {
        code = ZIP_ER_OPEN;
        return nullptr;
    }
    // On success libzip owns the copy; on failure it leaves it to us.
    ZipArchive archive(zip_fdopen(copy, flags, &code));
    if (!archive) {
        ::close(copy);
    }
    return archive;
}

}  // namespace

ZipArchive open_zip_archive(int fd, std::string& failure) {
    int code = ZIP_ER_OK;
    ZipArchive archive = open_copy(fd, ZIP_RDONLY | ZIP_CHECKCONS, code);
    if (!archive && code == ZIP_ER_EXISTS) {
        // The strict checks refuse two members of the same name only after every other
        // check has passed; such an archive is sound, and the later member wins.
        archive = open_copy(fd, ZIP_RDONLY, code);
    }
    if (!archive) {
        failure = describe_open_failure(code);
    }
    return archive;
}
