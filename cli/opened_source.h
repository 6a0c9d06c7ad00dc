#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "cli/temporary_directory.h"
#include "sources/nested_archives.h"

// A SOURCE operand made into a folder to read: a directory (symbolic links followed) is used
// where it is; any other regular file is taken for a ZIP archive, whatever its name, and
// extracted into a temporary "orvane_" directory that is removed with this object.
class OpenedSource {
public:
    // Whether the archives inside an extracted archive are extracted beside themselves too.
    enum class Nested { InPlace, Left };

    // Fails when nothing usable is at the path or the archive fails; an encrypted archive
    // takes its password as extract_with_password says (`password_file`: null when not given).
    static Result<OpenedSource> open(const std::string& operand, const ExtractionProgress& progress,
                                     const std::string* password_file, Nested nested);

    // The absolute path of the folder to walk.
    const std::string& root() const { return root_; }
    // How the window's folder label names the source: the folder, or the archive (archive_label).
    const std::string& label() const { return label_; }
    // What the archive's extraction wrote otherwise than named (empty for a folder).
    const ExtractionReport& report() const { return report_; }
    // The extraction that archives found below root() join, to share its limits and password.
    ArchiveExtraction& extraction() { return extraction_; }

private:
    OpenedSource(std::string root, std::string label, std::optional<TemporaryDirectory> directory)
        : root_(std::move(root)), label_(std::move(label)), directory_(std::move(directory)) {}

    std::string root_;
    std::string label_;
    std::optional<TemporaryDirectory> directory_;
    ArchiveExtraction extraction_;
    ExtractionReport report_;
};
