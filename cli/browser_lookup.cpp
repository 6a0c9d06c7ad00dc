#include "cli/browser_lookup.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "cli/path_text.h"
#include "platform/files.h"

namespace {

constexpr std::array<std::string_view, 4> browser_names{"chromium", "chromium-browser",
                                                        "google-chrome", "msedge"};

std::optional<std::string> resolve(std::string_view program) {
    if (program.find('/') != std::string_view::npos) {
        const std::string path(program);
        return platform::is_executable_file(path) ? std::optional(absolute_path(path))
                                                  : std::nullopt;
    }
    const char* search = std::getenv("PATH");
    std::string_view directories = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    while (!program.empty()) {
        const auto colon = directories.find(':');
        const std::string_view directory = directories.substr(0, colon);
        const std::string candidate = join_path(directory.empty() ? "." : directory, program);
        if (platform::is_executable_file(candidate)) {
            return absolute_path(candidate);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        directories.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> find_browser(const std::string* requested, std::string& error) {
    if (requested != nullptr) {
        auto found = resolve(*requested);
        if (!found) {
            error = "browser not found or not executable: " + *requested;
        }
        return found;
    }
    if (const char* variable = std::getenv("ORVANE_BROWSER");
        variable != nullptr && *variable != '\0') {
        auto found = resolve(variable);
        if (!found) {
            error = std::string("browser named by ORVANE_BROWSER not found or not executable: ") +
                    variable;
        }
        return found;
    }
    for (const std::string_view name : browser_names) {
        if (auto found = resolve(name)) {
            return found;
        }
    }
    error =
        "no browser found for printing PDFs: none of chromium, chromium-browser, google-chrome or "
        "msedge is on PATH; name one with --browser PATH or ORVANE_BROWSER";
    return std::nullopt;
}
