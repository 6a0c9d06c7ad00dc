#pragma once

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
