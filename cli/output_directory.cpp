/*
 * Claims a folder, creates it when needed and rolls it back. Two flags link these steps: existed_
 * is fixed by claim, created_ is set by create, and at most one is true.
 */
#include "cli/output_directory.h"

#include <vector>

#include "cli/path_text.h"
#include "platform/files.h"

Result<OutputDirectory> OutputDirectory::claim(const std::string& path) {
    if (!platform::entry_exists(path)) {
        return OutputDirectory(path, false);
    }
    const auto type = platform::file_type(path, platform::Links::Follow);
    if (!type || *type != platform::FileType::Directory) {
        return Failure{path + ": exists and is not a directory"};
    }
    const auto names = platform::directory_names(path);
    if (!names) {
        return Failure{path + ": " + names.failure()};
    }
    if (!names->empty()) {
        return Failure{path + ": the directory is not empty"};
    }
    return OutputDirectory(path, true);
}

Result<> OutputDirectory::create() {
    if (existed_ || created_) {
        return {};
    }
    if (auto made = platform::make_directory(path_, platform::Access::Shared); !made) {
        return Failure{path_ + ": " + made.failure()};
    }
    // Set only after success, so discard_contents never removes a directory this object failed to
    // make.
    created_ = true;
    return {};
}

void OutputDirectory::discard_contents() const {
    if (created_) {
        platform::remove_tree(path_, platform::OnFailure::Continue);
        return;
    }
    // Claimed as absent and not created here, so whatever stands there now is left alone.
    if (!existed_) {
        return;
    }
    const auto names = platform::directory_names(path_);
    // Only the entries go, the directory stays; a failed listing removes nothing.
    for (const std::string& name : names ? *names : std::vector<std::string>{}) {
        platform::remove_tree(join_path(path_, name), platform::OnFailure::Continue);
    }
}
