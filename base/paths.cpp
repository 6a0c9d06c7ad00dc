/*
 * Splits, joins and classifies paths as plain bytes, and converts them to and from file URIs,
 * without asking the file system anything. The rules argument decides which separators count and
 * whether drive prefixes exist, so results do not depend on the platform the code runs on. Drive
 * detection feeds both the parent directory and the absolute path test, so these agree on what a
 * root is. The URI functions switch between slashes and backslashes only under Windows rules.
 */
#include "base/paths.h"

#include <QByteArray>
#include <algorithm>

#include "base/text.h"

namespace {

char native_separator(PathRules rules) {
    return rules == PathRules::Windows ? '\\' : '/';
}

// Byte length of the first character; safe on any bytes, exact on valid UTF-8.
std::size_t first_character_length(std::string_view text) {
    // Starts at 1, so the text must not be empty; continuation bytes (10xxxxxx) are then added to
    // the first byte.
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = ascii_lower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// "X:" followed by a separator, X being any one character.
std::size_t drive_prefix_length(std::string_view path, PathRules rules) {
    if (rules != PathRules::Windows || path.empty()) {
        return 0;
    }
    // The colon is sought after the whole first character, not at index 1: "C:\x" gives length 3,
    // while a three-byte character before the colon gives 5. "C:" without a separator gives 0.
    const std::size_t colon = first_character_length(path);
    if (colon + 1 < path.size() && path[colon] == ':' &&
        is_path_separator(path[colon + 1], rules)) {
        return colon + 2;
    }
    return 0;
}

}  // namespace

std::string_view last_component(std::string_view path, PathRules rules) {
    std::size_t end = path.size();
    // Walks backwards one component at a time: for "a/b/." it takes ".", rejects it, moves `end`
    // to 4, skips the separator and returns "b". The view points into `path`, so it lives no
    // longer than the caller's bytes.
    while (end > 0) {
        while (end > 0 && is_path_separator(path[end - 1], rules)) {
            --end;
        }
        std::size_t begin = end;
        while (begin > 0 && !is_path_separator(path[begin - 1], rules)) {
            --begin;
        }
        const std::string_view component = path.substr(begin, end - begin);
        if (!component.empty() && component != ".") {
            return component;
        }
        end = begin;
    }
    return {};
}

std::string_view parent_directory(std::string_view file_path, PathRules rules) {
    std::size_t end = file_path.size();
    while (end > 0 && !is_path_separator(file_path[end - 1], rules)) {
        --end;
    }
    if (end == 0) {
        return ".";
    }
    const std::size_t root_length = drive_prefix_length(file_path, rules);
    // A run of separators counts as one: in "a//b" `end` drops from 3 to 2, giving "a". Stopping
    // at 1 keeps the root of "//x".
    while (end > 1 && is_path_separator(file_path[end - 2], rules)) {
        --end;
    }
    // `end` is one past the separator that ends the directory part.
    if (end <= std::max<std::size_t>(root_length, 1)) {
        // Cutting the separator here would turn "/" into nothing and "C:\" into "C:", so the root
        // is returned whole.
        return file_path.substr(0, std::max<std::size_t>(root_length, 1));
    }
    return file_path.substr(0, end - 1);
}

std::string join_components(std::string_view directory, std::string_view relative,
                            PathRules rules) {
    std::string joined(directory);
    std::size_t pos = 0;
    while (pos < relative.size()) {
        std::size_t end = pos;
        while (end < relative.size() && !is_path_separator(relative[end], rules)) {
            ++end;
        }
        const std::string_view component = relative.substr(pos, end - pos);
        if (!component.empty() && component != ".") {
            // The empty test comes first because back() needs a character. A directory that
            // already ends in a separator gets no second one: "C:\" and "a/./b" give "C:\a\b"
            // under Windows rules.
            if (joined.empty() || !is_path_separator(joined.back(), rules)) {
                joined += native_separator(rules);
            }
            joined += component;
        }
        pos = end + 1;
    }
    return joined;
}

bool is_absolute_path(std::string_view path, PathRules rules) {
    if (path.empty()) {
        return false;
    }
    return path[0] == '/' || (rules == PathRules::Windows && path[0] == '\\') ||
           drive_prefix_length(path, rules) > 0;
}

bool is_drive_path(std::string_view path) {
    return drive_prefix_length(path, PathRules::Windows) > 0;
}

bool has_suffix(std::string_view file_name, std::string_view suffix) {
    const auto dot = file_name.rfind('.');
    // A leading dot starts no suffix, so ".xml" alone does not match ".xml"; "a.tar.zip" is judged
    // by ".zip" only.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) {
        return false;
    }
    return equals_ignoring_ascii_case(file_name.substr(dot), suffix);
}

std::string url_path(std::string_view path) {
    return QByteArray(path.data(), static_cast<qsizetype>(path.size()))
        .toPercentEncoding("/")
        .toStdString();
}

std::string percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bounds test runs before either digit is read, so a "%" too near the end is copied as
        // it is.
        const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            // Skips both digits, so decoded bytes are not decoded again: "%2541" becomes "%41",
            // not "A".
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

namespace {

// ASCII letters only, narrower than drive_prefix_length, which accepts any first character.
bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string with_separators(std::string_view path, char from, char to) {
    std::string result(path);
    for (char& c : result) {
        if (c == from) {
            c = to;
        }
    }
    return result;
}

}  // namespace

std::string file_uri(std::string_view absolute_path, PathRules rules) {
    if (rules == PathRules::Posix) {
        return "file://" + url_path(absolute_path);
    }
    const std::string path = with_separators(absolute_path, '\\', '/');
    if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
        return "file:///" + path.substr(0, 2) + url_path(std::string_view(path).substr(2));
    }
    return "file:" + url_path(path);  // "//host/share/…"
}

std::optional<std::string> path_of_file_uri(std::string_view host, std::string_view uri_path,
                                            PathRules rules) {
    const bool local = host.empty() || equals_ignoring_ascii_case(host, "localhost");
    if (rules == PathRules::Posix) {
        return local ? std::optional<std::string>(uri_path) : std::nullopt;
    }
    if (!local) {
        // The URI path starts with the slash that becomes the separator after the host: "host" and
        // "/share/a.xml" give "\\host\share\a.xml".
        return "\\\\" + std::string(host) + with_separators(uri_path, '/', '\\');
    }
    if (uri_path.size() >= 3 && uri_path[0] == '/' && is_drive_letter(uri_path[1]) &&
        uri_path[2] == ':') {
        // Drops the slash before the drive, so "/C:/dir" becomes "C:\dir".
        return with_separators(uri_path.substr(1), '/', '\\');
    }
    return std::nullopt;
}
