#include "cli/path_text.h"

#include "platform/files.h"

namespace {

std::string working_directory() {
    auto directory = platform::working_directory();
    return directory ? std::move(*directory) : std::string(".");
}

}  // namespace

std::string absolute_path(std::string_view path) {
    std::string joined =
        path.starts_with('/') ? std::string(path) : join_path(working_directory(), path);
    std::string result;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos) {
            end = joined.size();
        }
        const std::string_view component = std::string_view(joined).substr(start, end - start);
        if (!component.empty() && component != ".") {
            result.append("/").append(component);
        }
        start = end + 1;
    }
    return result.empty() ? "/" : result;
}

std::string join_path(std::string_view base, std::string_view relative) {
    if (base.empty()) {
        return std::string(relative);
    }
    if (relative.empty()) {
        return std::string(base);
    }
    std::string joined(base);
    if (!joined.ends_with('/')) {
        joined.push_back('/');
    }
    return joined.append(relative);
}

std::string_view parent_part(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::optional<std::string> relative_below(std::string_view root, std::string_view path) {
    std::string prefix(root);
    if (!prefix.ends_with('/')) {
        prefix.push_back('/');
    }
    if (path.size() <= prefix.size() || !path.starts_with(prefix)) {
        return std::nullopt;
    }
    return std::string(path.substr(prefix.size()));
}

bool stays_below_start(std::string_view relative) {
    long depth = 0;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        const std::string_view component = relative.substr(start, end - start);
        if (component == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

std::string stylesheet_as_listed(std::string_view root, std::string_view stylesheet) {
    const std::string absolute = stylesheet.starts_with('/')
                                     ? std::string(stylesheet)
                                     : join_path(working_directory(), stylesheet);
    if (auto relative = relative_below(root, absolute); relative && stays_below_start(*relative)) {
        return *relative;
    }
    return absolute;
}
