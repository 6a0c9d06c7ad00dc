/*
 * Decides which files count as inside a package folder, and finds files whose references are
 * spelled differently from the names on disk. find_file walks a reference component by component,
 * trying the exact name first and then a loose match against a listing of the folder; whatever
 * path results must still pass holds_file, which judges by real path. Verdicts, finds and listings
 * are cached in the object, failures included, so later changes on disk can go unnoticed by an
 * existing SourceRoot.
 */
#include "catalogue/package_files.h"

#include <QString>
#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/files.h"

namespace {

// A name as a file system that ignores letter case and Unicode normalization compares it (a
// Mac writes names decomposed, Windows tools composed); nullopt for bytes that are not UTF-8,
// which compare only as they stand.
std::optional<std::string> loose_form(std::string_view name) {
    // Most names are ASCII, whose loose form is their lower case.
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string lower(name);
        std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
        return lower;
    }
    if (!is_valid_utf8(name)) {
        return std::nullopt;
    }
    // Composing first makes "e" followed by U+0301 equal to the single character U+00E9; case
    // folding then removes the difference between upper and lower case.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .normalized(QString::NormalizationForm_C)
        .toCaseFolded()
        .toUtf8()
        .toStdString();
}

}  // namespace

// When the folder cannot be resolved, real_ stays empty and every later question is answered with
// false or nullopt.
SourceRoot::SourceRoot(const std::string& folder) {
    if (auto real = platform::real_path(folder)) {
        real_ = std::move(*real);
    }
}

std::optional<std::string_view> SourceRoot::part_below(std::string_view path) const {
    // A path as long as the root is at best the root itself, which does not count as inside. The
    // length test also makes the index in the separator check below valid.
    if (!real_ || path.size() <= real_->size() || !path.starts_with(*real_)) {
        return std::nullopt;
    }
    const std::string& root = *real_;
    // A root that ends in a separator is a file system's own root: "/" or "C:\".
    if (!root.empty() && is_path_separator(root.back(), native_path_rules())) {
        return path.substr(root.size());
    }
    // A shared prefix is not enough: with root "/pkg", "/pkg/a.xsl" gives "a.xsl", but
    // "/pkgs/a.xsl" has "s" where the separator must be.
    if (!is_path_separator(path[root.size()], native_path_rules())) {
        return std::nullopt;
    }
    return path.substr(root.size() + 1);
}

bool SourceRoot::holds(const std::string& real) const {
    return part_below(real).has_value();
}

bool SourceRoot::holds_file(const std::string& path) {
    const auto known = verdicts_.find(path);
    if (known != verdicts_.end()) {
        return known->second;
    }
    // Links are resolved before the test, so a link inside the folder that leads out of it is
    // refused.
    const auto real = platform::real_path(path);
    bool held = false;
    if (real && holds(*real)) {
        const auto type = platform::file_type(*real, platform::Links::Follow);
        held = type && *type == platform::FileType::RegularFile;
    }
    verdicts_.emplace(path, held);
    return held;
}

std::optional<std::string> SourceRoot::find_file(std::string_view directory,
                                                 std::string_view reference) {
    std::string key(directory);
    key.append(1, '\0').append(reference);
    const auto known = found_.find(key);
    if (known != found_.end()) {
        return known->second;
    }
    std::optional<std::string> found = look_up_loosely(directory, reference);
    found_.emplace(std::move(key), found);
    return found;
}

// Builds the path from directory, one component at a time. Each step either keeps the component as
// written or replaces it with the name found on disk, so later components are looked up in the
// folder that really exists.
std::optional<std::string> SourceRoot::look_up_loosely(std::string_view directory,
                                                       std::string_view reference) {
    std::string path(directory);
    std::size_t pos = 0;
    while (pos < reference.size()) {
        std::size_t end = pos;
        while (end < reference.size() && !is_path_separator(reference[end], PathRules::Windows)) {
            ++end;
        }
        const std::string_view component = reference.substr(pos, end - pos);
        // Steps over the separator. For "sub\a.xsl" the first component ends at 3 and pos becomes
        // 4; the second ends at 9 and pos becomes 10, past the size of 9, which ends the loop.
        pos = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        // A NUL byte would end the name early in every call that takes it.
        if (component.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        std::string exact = join_components(path, component, native_path_rules());
        const auto type = platform::file_type(exact, platform::Links::Follow);
        if (type) {
            path = std::move(exact);
            continue;
        }
        // Only a missing name is worth a loose search; another error, such as denied access, ends
        // the lookup. ".." is a step upwards and has no other spelling to look for.
        if (!platform::means_nothing_at_path(type.error()) || component == "..") {
            return std::nullopt;
        }
        const std::optional<std::string> match = only_loose_match(path, component);
        if (!match) {
            return std::nullopt;
        }
        path = join_components(path, *match, native_path_rules());
    }
    // ".." components may have led out of the root on the way, so the finished path is what gets
    // judged. This also refuses a directory, as when the reference has no components.
    if (!holds_file(path)) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> SourceRoot::find_file_below_root(std::string_view path) {
    const std::optional<std::string_view> below = part_below(path);
    if (!below) {
        return std::nullopt;
    }
    // part_below succeeds only when real_ is set, so it can be dereferenced here.
    return find_file(*real_, *below);
}

std::optional<std::string> SourceRoot::only_loose_match(const std::string& folder,
                                                        std::string_view name) {
    const std::optional<std::string> wanted = loose_form(name);
    if (!wanted) {
        return std::nullopt;
    }
    auto listing = listings_.find(folder);
    if (listing == listings_.end()) {
        // The entry is added before the folder is read, so one that is outside the root or cannot
        // be listed keeps an empty listing and is not tried again.
        listing = listings_.try_emplace(folder).first;
        // A folder reached through ".." or a link is searched only while it is inside.
        const auto real = platform::real_path(folder);
        // The root is compared separately because holds is false for the root itself.
        const bool inside = real_ && real && (*real == *real_ || holds(*real));
        const auto names = inside ? platform::directory_names(folder) : std::vector<std::string>{};
        for (std::size_t i = 0; names && i < names->size(); ++i) {
            if (auto form = loose_form((*names)[i])) {
                const auto [entry, added] =
                    listing->second.try_emplace(std::move(*form), (*names)[i]);
                if (!added) {
                    // The emptied entry stays in the map, so a third name with the same form
                    // cannot take the place: "a.xsl", "A.xsl" and "A.XSL" together match nothing.
                    entry->second.reset();  // several names: none is meant
                }
            }
        }
    }
    const auto found = listing->second.find(*wanted);
    return found != listing->second.end() ? found->second : std::nullopt;
}
