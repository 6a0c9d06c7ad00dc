#pragma once

#include <optional>
#include <string>
#include <string_view>

// Pure path arithmetic on native paths held as bytes. Components are what lies between
// separators; empty and "." components are dropped, ".." components are kept as they stand.

// The path notation a pure path function follows. Passed as an argument so that
// Linux tests cover the Windows rules too.
enum class PathRules {
    Posix,    // "/" separates components
    Windows,  // "/" and "\" separate components; drive paths such as "C:\"
};

constexpr PathRules native_path_rules() {
#ifdef _WIN32
    return PathRules::Windows;
#else
    return PathRules::Posix;
#endif
}

constexpr bool is_path_separator(char c, PathRules rules) {
    return c == '/' || (rules == PathRules::Windows && c == '\\');
}

// The last component of `path`, or an empty view when it has none (only separators and ".").
// Trailing separators and "." components do not count: "a/b/" and "a/b/." both give "b".
std::string_view last_component(std::string_view path, PathRules rules = native_path_rules());

// The directory that holds the file at `file_path`: everything before its last component,
// without trailing separators, but keeping a root ("/", "\" or a drive such as "C:\").
// "." when the path has no directory part.
std::string_view parent_directory(std::string_view file_path, PathRules rules);

// `directory` followed by the components of `relative`, each after one native separator.
// Returns `directory` itself when `relative` has no components.
std::string join_components(std::string_view directory, std::string_view relative, PathRules rules);

// Absolute: begins with "/"; on Windows also with "\", or a drive path whose second and
// third characters are ":" and a separator ("C:\x", "d:/x").
bool is_absolute_path(std::string_view path, PathRules rules);

// A Windows drive path: any one character, ":" and a separator ("C:\x", "d:/x").
bool is_drive_path(std::string_view path);

// The suffix rule: a name's suffix runs from its last dot to its end, provided that dot is
// neither the first nor the last character. `suffix` is given in lower case, dot included
// (".xml", ".zip"); letters are compared without regard to ASCII case.
bool has_suffix(std::string_view file_name, std::string_view suffix);

// A relative path written as a URL path: "/" kept, the unreserved characters of RFC 3986
// kept, every other byte percent-encoded, so any file name (spaces, Japanese, "#", "?", "%",
// invalid UTF-8) makes a link that leads back to exactly that name.
std::string url_path(std::string_view path);

// `text` with each "%" and two hex digits (in either case) replaced by the byte they stand for,
// as a URI reference is read; any other "%" stays as it is.
std::string percent_decoded(std::string_view text);

// The file URI of an absolute native path, byte for byte ("#", "?", "%", spaces and bytes
// that are not UTF-8 percent-encoded, as url_path writes them): file:///dir/a.xml; on Windows
// a drive path as file:///C:/dir/a.xml and a UNC path \\host\share\a.xml as
// file://host/share/a.xml.
std::string file_uri(std::string_view absolute_path, PathRules rules);

// The native path a file URI names, from its host and its path, both percent-decoded; nullopt
// for a host other than none or "localhost" (on Windows: a UNC host), or on Windows a path
// without a drive.
std::optional<std::string> path_of_file_uri(std::string_view host, std::string_view uri_path,
                                            PathRules rules);
