/*
 * Compares a file name's suffix with a given one, ignoring ASCII case.
 */
#include "catalogue/file_suffix.h"

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool has_suffix(std::string_view file_name, std::string_view suffix) {
    const auto dot = file_name.rfind('.');
    // ".xml" and "name." have no suffix; "a.tar.GZ" has ".GZ", which matches ".gz" but not
    // ".tar.gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) {
        return false;
    }
    const auto actual = file_name.substr(dot);
    if (actual.size() != suffix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (ascii_lower(actual[i]) != suffix[i]) {
            return false;
        }
    }
    return true;
}
