#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "cli/temporary_directory.h"
#include "sources/zip_extraction.h"

// A SOURCE operand made into a folder to read: a directory (symbolic links followed) is used
// where it is; any other regular file is taken for a ZIP archive, whatever its name, and
// extracted into a temporary "orvane_" directory that is removed with this object.
class OpenedSource {
public:
    // Fails when nothing usable is at the path or the archive fails; an encrypted archive
    // takes its password as extract_with_password says (`password_file`: null when not given).
    static Result<OpenedSource> open(const std::string& operand,
                                     const ExtractionProgress& progress = {},
                                     const std::string* password_file = nullptr);

    // The absolute path of the folder to walk.
    const std::string& root() const { return root_; }
    // How the window's folder label names the source: the folder, or the archive (archive_label).
    const std::string& label() const { return label_; }

private:
    OpenedSource(std::string root, std::string label, std::optional<TemporaryDirectory> extraction)
        : root_(std::move(root)), label_(std::move(label)), extraction_(std::move(extraction)) {}

    std::string root_;
    std::string label_;
    std::optional<TemporaryDirectory> extraction_;
};
