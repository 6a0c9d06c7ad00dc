#include "cli/opened_source.h"

#include "base/paths.h"
#include "cli/archive_password.h"
#include "cli/path_text.h"
#include "platform/files.h"
#include "sources/source_label.h"
#include "sources/zip_extraction.h"

Result<OpenedSource> OpenedSource::open(const std::string& operand,
                                        const ExtractionProgress& progress,
                                        const std::string* password_file) {
    const auto type = platform::file_type(operand, platform::Links::Follow);
    if (!type) {
        return Failure{operand + ": " + type.failure()};
    }
    const std::string absolute = absolute_path(operand);
    if (*type == platform::FileType::Directory) {
        return OpenedSource(absolute, absolute, std::nullopt);
    }
    if (*type != platform::FileType::RegularFile) {
        return Failure{operand + ": neither a folder nor a ZIP archive"};
    }
    auto extraction = TemporaryDirectory::create();
    if (!extraction) {
        return extraction.reason();
    }
    bool password_failed = false;
    if (auto extracted = extract_with_password(absolute, extraction->path(), password_file,
                                               progress, password_failed);
        !extracted) {
        return Failure{operand + ": cannot extract the ZIP archive: " + extracted.failure()};
    }
    std::string root = extraction->path();
    return OpenedSource(std::move(root), archive_label(last_component(absolute)),
                        std::move(*extraction));
}
