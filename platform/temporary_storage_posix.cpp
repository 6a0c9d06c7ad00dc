#include "platform/temporary_storage.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform {

namespace {

std::vector<char> name_template(const std::string& directory, std::string_view prefix,
                                std::string_view suffix) {
    std::string name = directory;
    if (!name.empty() && name.back() != '/') {
        name += '/';
    }
    name.append(prefix).append("XXXXXX").append(suffix);
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    return buffer;
}

Failure last_error() {
    return system_failure(std::error_code(errno, std::generic_category()));
}

}  // namespace

Result<std::string> create_private_directory(const std::string& directory,
                                             std::string_view prefix) {
    std::vector<char> name = name_template(directory, prefix, {});
    // mkdtemp draws a name that is not taken and creates the directory with mode 0700.
    if (::mkdtemp(name.data()) == nullptr) {
        return last_error();
    }
    return std::string(name.data());
}

Result<std::string> create_private_file(const std::string& directory, std::string_view prefix,
                                        std::string_view suffix) {
    std::vector<char> name = name_template(directory, prefix, suffix);
    // mkstemps creates the file exclusively with mode 0600.
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        return last_error();
    }
    ::close(fd);
    return std::string(name.data());
}

}  // namespace platform
