#include "cli/path_text.h"

#include "base/text.h"
#include "platform/files.h"

namespace {

std::string working_directory() {
    auto directory = platform::working_directory();
    return directory ? std::move(*directory) : std::string(".");
}

// The components of `path` between separators, empty and "." ones left out.
template <typename Visit>
void for_each_component(std::string_view path, PathRules rules, Visit visit) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_path_separator(path[end], rules)) {
            ++end;
        }
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            visit(component);
        }
        start = end + 1;
    }
}

// What stands before an absolute path's components: "" for "/a" (POSIX), "C:" for a drive
// path, "\" for a share (its host and share being components); on Windows the working
// directory's drive for a path rooted without one.
std::string absolute_root(std::string_view path, PathRules rules) {
    if (rules == PathRules::Posix) {
        return "";
    }
    if (path.size() >= 2 && is_path_separator(path[0], rules) &&
        is_path_separator(path[1], rules)) {
        return "\\";
    }
    if (is_path_separator(path[0], rules)) {
        const std::string directory = working_directory();
        const auto colon = directory.find(':');
        return colon == std::string::npos ? "" : directory.substr(0, colon + 1);
    }
    return std::string(path.substr(0, path.find(':') + 1));
}

std::string without_trailing_separators(std::string_view path, PathRules rules) {
    while (!path.empty() && is_path_separator(path.back(), rules)) {
        path.remove_suffix(1);
    }
    return std::string(path);
}

// `text` begins with `prefix`, a separator matching either separator.
bool starts_with(std::string_view text, std::string_view prefix, PathRules rules) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (text[i] != prefix[i] &&
            !(is_path_separator(text[i], rules) && is_path_separator(prefix[i], rules))) {
            return false;
        }
    }
    return true;
}

// A verbatim path ("\\?\C:\a", "\\?\UNC\host\share\a"), as some tools and long-path
// users give them, in its ordinary form, where the system folds "." and ".." as it does for
// every other path; the platform gives each path its verbatim form again when it opens it.
// Other verbatim paths (volume names) stay as they are.
std::string ordinary_form(std::string_view path, PathRules rules) {
    if (rules == PathRules::Windows && starts_with(path, "\\\\?\\", rules)) {
        const std::string_view rest = path.substr(4);
        if (rest.size() >= 4 && equals_ignoring_ascii_case(rest.substr(0, 3), "unc") &&
            is_path_separator(rest[3], rules)) {
            return "\\\\" + std::string(rest.substr(4));
        }
        if (rest.size() >= 2 && rest[1] == ':') {
            return std::string(rest);
        }
    }
    return std::string(path);
}

}  // namespace

std::string absolute_path(std::string_view given, PathRules rules) {
    const std::string path = ordinary_form(given, rules);
    const std::string joined =
        is_absolute_path(path, rules) ? path : join_path(working_directory(), path, rules);
    const char separator = rules == PathRules::Windows ? '\\' : '/';
    std::string result = absolute_root(joined, rules);
    const std::size_t root_length = result.size();
    // A drive of the path itself is no component.
    const std::size_t drive = rules == PathRules::Windows && !is_path_separator(joined[0], rules)
                                  ? joined.find(':') + 1
                                  : 0;
    for_each_component(std::string_view(joined).substr(drive), rules,
                       [&](std::string_view component) {
                           result.push_back(separator);
                           result.append(component);
                       });
    if (result.size() == root_length) {
        result.push_back(separator);
    }
    return result;
}

std::string join_path(std::string_view base, std::string_view relative, PathRules rules) {
    if (base.empty()) {
        return std::string(relative);
    }
    if (relative.empty()) {
        return std::string(base);
    }
    std::string joined(base);
    if (!is_path_separator(joined.back(), rules)) {
        joined.push_back('/');
    }
    return joined.append(relative);
}

std::string_view parent_part(std::string_view path, PathRules rules) {
    std::size_t end = path.size();
    while (end > 0 && !is_path_separator(path[end - 1], rules)) {
        --end;
    }
    return end == 0 ? std::string_view() : path.substr(0, end - 1);
}

std::optional<std::string> relative_below(std::string_view root, std::string_view path,
                                          PathRules rules) {
    const std::string prefix = without_trailing_separators(root, rules);
    if (path.size() <= prefix.size() + 1 || !starts_with(path, prefix, rules) ||
        !is_path_separator(path[prefix.size()], rules)) {
        return std::nullopt;
    }
    return std::string(path.substr(prefix.size() + 1));
}

std::string with_slashes(std::string_view relative, PathRules rules) {
    std::string slashed(relative);
    for (char& c : slashed) {
        if (is_path_separator(c, rules)) {
            c = '/';
        }
    }
    return slashed;
}

bool stays_below_start(std::string_view relative, PathRules rules) {
    long depth = 0;
    bool climbed_out = false;
    for_each_component(relative, rules, [&](std::string_view component) {
        if (component != "..") {
            ++depth;
        } else if (--depth < 0) {
            climbed_out = true;
        }
    });
    return !climbed_out;
}

std::string stylesheet_as_listed(std::string_view root, std::string_view stylesheet,
                                 PathRules rules) {
    const std::string absolute = is_absolute_path(stylesheet, rules)
                                     ? std::string(stylesheet)
                                     : join_path(working_directory(), stylesheet, rules);
    if (auto relative = relative_below(root, absolute, rules);
        relative && stays_below_start(*relative, rules)) {
        return *relative;
    }
    return absolute;
}
