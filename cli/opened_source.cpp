/*
 * Turns an operand into a folder that can be walked. A directory is used in place under its
 * absolute path, with no temporary directory and an empty report. A regular file is extracted into
 * a new temporary directory, and Nested::InPlace adds a second pass over the archives inside it.
 */
#include "cli/opened_source.h"

#include "base/paths.h"
#include "cli/archive_password.h"
#include "cli/path_text.h"
#include "platform/files.h"
#include "sources/source_label.h"

Result<OpenedSource> OpenedSource::open(const std::string& operand,
                                        const ExtractionProgress& progress,
                                        const std::string* password_file, Nested nested) {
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
    auto directory = TemporaryDirectory::create();
    if (!directory) {
        return directory.reason();
    }
    // Copied out first: the next statement moves the directory object away, while both extraction
    // steps still need its path.
    std::string root = directory->path();
    OpenedSource source(root, archive_label(last_component(absolute)), std::move(*directory));
    bool password_failed = false;
    auto extracted = extract_with_password(source.extraction_, absolute, root, password_file,
                                           progress, password_failed);
    // The source already owns the temporary directory, so a failure return from here on also
    // removes what was extracted.
    if (!extracted) {
        return Failure{operand + ": cannot extract the ZIP archive: " + extracted.failure()};
    }
    if (nested == Nested::InPlace) {
        if (auto inner = source.extraction_.extract_nested_in_place(root, *extracted, progress);
            !inner) {
            return Failure{operand + ": cannot extract the ZIP archive: " + inner.failure()};
        }
    }
    source.report_ = std::move(*extracted);
    return source;
}
