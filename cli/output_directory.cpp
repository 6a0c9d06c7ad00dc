#include "cli/output_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/handle.h"
#include "cli/path_text.h"
#include "sources/extraction_dir.h"

namespace {

// The names in a directory, without "." and ".."; nullopt with `error` set if unreadable.
std::optional<std::vector<std::string>> directory_names(const std::string& path, std::string& error) {
    const Handle<::closedir> directory(::opendir(path.c_str()));
    if (!directory) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    return names;
}

}  // namespace

std::optional<OutputDirectory> OutputDirectory::claim(const std::string& path, std::string& error) {
    if (!entry_exists(path)) {
        return OutputDirectory(path, false);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + ": exists and is not a directory";
        return std::nullopt;
    }
    const auto names = directory_names(path, error);
    if (!names) {
        error = path + ": " + error;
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
    if (::mkdir(path_.c_str(), 0777) != 0) {
        error = path_ + ": " + std::strerror(errno);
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
    std::string ignored;
    for (const std::string& name : directory_names(path_, ignored).value_or(std::vector<std::string>{})) {
        remove_tree_ignoring_errors(join_path(path_, name));
    }
}
