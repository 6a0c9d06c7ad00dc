#include "cli/opened_source.h"

#include "base/paths.h"
#include "cli/path_text.h"
#include "platform/files.h"
#include "sources/source_label.h"
#include "sources/zip_extraction.h"

std::optional<OpenedSource> OpenedSource::open(const std::string& operand, std::string& error,
                                               const ExtractionProgress& progress) {
    const auto type = platform::file_type(operand, platform::Links::Follow);
    if (!type) {
        error = operand + ": " + type.failure();
        return std::nullopt;
    }
    const std::string absolute = absolute_path(operand);
    if (*type == platform::FileType::Directory) {
        return OpenedSource(absolute, absolute, std::nullopt);
    }
    if (*type != platform::FileType::RegularFile) {
        error = operand + ": neither a folder nor a ZIP archive";
        return std::nullopt;
    }
    auto extraction = TemporaryDirectory::create(error);
    if (!extraction) {
        return std::nullopt;
    }
    if (auto extracted =
            extract_zip_archive(absolute, extraction->path(), native_path_rules(), progress);
        !extracted) {
        error = operand + ": cannot extract the ZIP archive: " + extracted.failure();
        return std::nullopt;
    }
    std::string root = extraction->path();
    return OpenedSource(std::move(root), archive_label(last_component(absolute)),
                        std::move(extraction));
}
