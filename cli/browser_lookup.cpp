/*
 * Finds the browser executable by trying sources in a fixed order. Names go through resolve(),
 * which checks the files program_candidates() lists and takes the first executable one. A browser
 * the user named, by option or by variable, is final: when it fails, the search ends with an error
 * rather than moving on to a browser nobody asked for. `error` is written only when nullopt is
 * returned.
 */
#include "cli/browser_lookup.h"

#include <algorithm>
#include <array>
#include <span>

#include "cli/path_text.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

constexpr std::array<std::string_view, 4> posix_browser_names{"chromium", "chromium-browser",
                                                              "google-chrome", "msedge"};
constexpr std::array<std::string_view, 3> windows_browser_names{"chrome", "msedge", "chromium"};

std::span<const std::string_view> browser_names() {
    if (native_path_rules() == PathRules::Windows) {
        return windows_browser_names;
    }
    return posix_browser_names;
}

std::optional<std::string> resolve(std::string_view program) {
    const auto search = platform::environment_variable("PATH");
    // Used only when PATH is not set at all; a PATH that is set but empty is searched as it
    // stands.
    const std::string_view fallback =
        native_path_rules() == PathRules::Windows ? "" : "/usr/local/bin:/usr/bin:/bin";
    for (const std::string& candidate :
         program_candidates(program, search ? std::string_view(*search) : fallback)) {
        if (platform::is_executable_file(candidate)) {
            return absolute_path(candidate);
        }
    }
    return std::nullopt;
}

std::string names_in_words() {
    const auto names = browser_names();
    std::string words;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Nothing goes before the first name, " or " before the last and a comma before the
        // others: "chrome, msedge or chromium".
        words.append(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ").append(names[i]);
    }
    return words;
}

}  // namespace

std::vector<std::string> program_candidates(std::string_view program, std::string_view search,
                                            PathRules rules) {
    // A path is returned as given: no folder is searched and no ".exe" is added.
    if (std::ranges::any_of(program, [rules](char c) { return is_path_separator(c, rules); })) {
        return {std::string(program)};
    }
    std::string name(program);
    // Any dot in the name counts as a suffix: chrome becomes chrome.exe, while chrome.com and
    // my.browser stay as they are.
    if (rules == PathRules::Windows && !name.empty() &&
        last_component(name, rules).find('.') == std::string_view::npos) {
        name.append(".exe");
    }
    const char list_separator = rules == PathRules::Windows ? ';' : ':';
    std::vector<std::string> candidates;
    // An empty name gives no candidates, so an empty --browser value ends as not found. With ":"
    // as the separator, the search path "/a::/b" gives the name in /a, in "." and in /b.
    while (!name.empty()) {
        const auto end = search.find(list_separator);
        const std::string_view directory = search.substr(0, end);
        candidates.push_back(join_path(directory.empty() ? "." : directory, name, rules));
        // Has to leave before the prefix is removed: npos + 1 wraps to 0, and the last folder
        // would be listed for ever.
        if (end == std::string_view::npos) {
            break;
        }
        search.remove_prefix(end + 1);
    }
    return candidates;
}

std::optional<std::string> find_browser(const std::string* requested, std::string& error) {
    if (requested != nullptr) {
        auto found = resolve(*requested);
        if (!found) {
            error = "browser not found or not executable: " + *requested;
        }
        return found;
    }
    // A variable set to nothing counts as not set, unlike an empty --browser.
    if (const auto variable = platform::environment_variable("ORVANE_BROWSER");
        variable && !variable->empty()) {
        auto found = resolve(*variable);
        if (!found) {
            error = "browser named by ORVANE_BROWSER not found or not executable: " + *variable;
        }
        return found;
    }
    for (const std::string_view name : browser_names()) {
        if (auto found = resolve(name)) {
            return found;
        }
    }
    for (const std::string& installed : platform::installed_browsers()) {
        if (platform::is_executable_file(installed)) {
            return installed;
        }
    }
    error = "no browser found for printing PDFs: none of " + names_in_words() + " is on PATH" +
            (native_path_rules() == PathRules::Windows ? " or in its usual folder" : "") +
            "; name one with --browser PATH or ORVANE_BROWSER";
    return std::nullopt;
}
