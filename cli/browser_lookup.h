#pragma once

#include <optional>
#include <string>

// The browser that prints PDFs: `requested` (from --browser) if given, else the environment
// variable ORVANE_BROWSER, else the first of chromium, chromium-browser, google-chrome and
// msedge found on PATH. A value with a "/" names a file, any other a program on PATH.
// nullopt with `error` set when none of them is an executable file.
std::optional<std::string> find_browser(const std::string* requested, std::string& error);
