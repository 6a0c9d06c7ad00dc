#include "cli/output_directory.h"

#include <vector>

#include "cli/path_text.h"
#include "platform/files.h"
#include "sources/extraction_dir.h"

std::optional<OutputDirectory> OutputDirectory::claim(const std::string& path, std::string& error) {
    if (!entry_exists(path)) {
        return OutputDirectory(path, false);
    }
    const auto type = platform::file_type(path, platform::Links::Follow);
    if (!type || *type != platform::FileType::Directory) {
        error = path + ": exists and is not a directory";
        return std::nullopt;
    }
    const auto names = platform::directory_names(path);
    if (!names) {
        error = path + ": " + names.failure();
        return std::nullopt;
    }
    if (!names->empty()) {
        error = path + ": the directory is not empty";
        return std::nullopt;
    }
    return OutputDirectory(path, true);
}

bool OutputDirectory::create(std::string& error) {
    if (existed_ || created_) {
        return true;
    }
    if (auto made = platform::make_directory(path_, platform::Access::Shared); !made) {
        error = path_ + ": " + made.failure();
        return false;
    }
    created_ = true;
    return true;
}

void OutputDirectory::discard_contents() const {
    if (created_) {
        remove_tree_ignoring_errors(path_);
        return;
    }
    if (!existed_) {
        return;
    }
    const auto names = platform::directory_names(path_);
    for (const std::string& name : names ? *names : std::vector<std::string>{}) {
        remove_tree_ignoring_errors(join_path(path_, name));
    }
}
