#include "sources/extraction_dir.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

std::optional<std::string> create_extraction_dir(std::string& error) {
    std::string name = QFile::encodeName(QDir::tempPath()).toStdString() + "/orvane_XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkdtemp draws a name that is not taken and creates the directory with mode 0700.
    if (::mkdtemp(buffer.data()) == nullptr) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return std::string(buffer.data());
}

bool entry_exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void remove_tree_stopping_at_first_error(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void remove_tree_ignoring_errors(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Depth-first without recursion: a hostile archive can nest very deep.
    std::vector<std::pair<fs::path, bool>> stack{{fs::path(path), false}};
    while (!stack.empty()) {
        auto [current, children_done] = stack.back();
        if (children_done || !fs::is_directory(fs::symlink_status(current, ignored))) {
            stack.pop_back();
            fs::remove(current, ignored);
            continue;
        }
        stack.back().second = true;
        for (fs::directory_iterator it(current, ignored), end; !ignored && it != end;
             it.increment(ignored)) {
            stack.emplace_back(it->path(), false);
        }
        ignored.clear();
    }
}
