#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"

// The browser that prints PDFs: `requested` (from --browser) if given, else the environment
// variable ORVANE_BROWSER, else the first of chromium, chromium-browser, google-chrome and
// msedge found on PATH (on Windows: chrome, msedge and chromium, then the folders browsers
// install themselves in). A value with a path separator names a file, any other a program on
// PATH. nullopt with `error` set when none of them is an executable file.
std::optional<std::string> find_browser(const std::string* requested, std::string& error);

// The files that `program` may stand for, in the order to try: the program itself when it
// holds a separator, else the name in each folder of the search path `search` (an empty
// entry meaning the working directory). Windows separates the folders with ";" and a
// program's name without a suffix means the name with ".exe".
std::vector<std::string> program_candidates(std::string_view program, std::string_view search,
                                            PathRules rules = native_path_rules());
