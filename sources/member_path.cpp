#include "sources/member_path.h"

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_forbidden_on_windows(char c) {
    switch (c) {
    case ':':
    case '<':
    case '>':
    case '|':
    case '"':
    case '?':
    case '*': return true;
    default: return false;
    }
}

// Windows cannot hold these characters in a name, and drops trailing dots on its own.
void make_windows_component(std::string& component) {
    for (char& c : component) {
        if (is_forbidden_on_windows(c)) {
            c = '_';
        }
    }
    while (!component.empty() && component.back() == '.') {
        component.pop_back();
    }
}

}  // namespace

MemberPath safe_member_path(std::string_view name, PathRules rules) {
    MemberPath path;
    path.is_directory = !name.empty() && name.back() == '/';
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
        name.remove_prefix(2);
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_path_separator(name[end], rules)) {
            ++end;
        }
        std::string component(name.substr(start, end - start));
        start = end + 1;
        if (component.empty() || component == "." || component == "..") {
            continue;
        }
        if (rules == PathRules::Windows) {
            make_windows_component(component);
            if (component.empty()) {
                continue;
            }
        }
        path.components.push_back(std::move(component));
    }
    return path;
}
