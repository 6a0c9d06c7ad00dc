#include "cli/opened_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/paths.h"
#include "cli/path_text.h"
#include "sources/source_label.h"
#include "sources/zip_extraction.h"

std::optional<OpenedSource> OpenedSource::open(const std::string& operand, std::string& error,
                                               const ExtractionProgress& progress) {
    struct stat info {};
    if (::stat(operand.c_str(), &info) != 0) {
        error = operand + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string absolute = absolute_path(operand);
    if (S_ISDIR(info.st_mode)) {
        return OpenedSource(absolute, absolute, std::nullopt);
    }
    if (!S_ISREG(info.st_mode)) {
        error = operand + ": neither a folder nor a ZIP archive";
        return std::nullopt;
    }
    auto extraction = TemporaryDirectory::create(error);
    if (!extraction) {
        return std::nullopt;
    }
    if (auto extracted = extract_zip_archive(absolute, extraction->path(), native_path_rules(), progress); !extracted) {
        error = operand + ": cannot extract the ZIP archive: " + extracted.failure();
        return std::nullopt;
    }
    std::string root = extraction->path();
    return OpenedSource(std::move(root), archive_label(last_component(absolute)),
                        std::move(extraction));
}
