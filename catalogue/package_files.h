#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// What the rule "every load stays inside the package" asks of the file system.

// A package's source folder, its real path resolved once.
class SourceRoot {
public:
    explicit SourceRoot(const std::string& folder);

    // Whether the real path `real` (as platform::real_path gives it) lies inside the folder.
    // Nothing lies inside a folder that does not exist.
    bool holds(const std::string& real) const;

    // Whether `path` names a regular file whose real path lies inside the folder. The verdict
    // on each path is kept for this object's life: a catalogue asks about the same few
    // stylesheets for thousands of files.
    bool holds_file(const std::string& path);

    // The regular file inside the folder that `reference` names from `directory`, read as
    // Windows tools leave names, for a reference whose own spelling names nothing: "\"
    // separates components as "/" does, and a component that names nothing under its own
    // name stands for the one name in its folder that equals it apart from letter case and
    // Unicode normalization (none when two do). Only folders inside the root are searched;
    // the listings and what was found are kept for this object's life.
    std::optional<std::string> find_file(std::string_view directory, std::string_view reference);

    // The same for an absolute path: its components below the folder's real path.
    std::optional<std::string> find_file_below_root(std::string_view path);

private:
    // What follows the folder's real path and a separator in `path`, or nullopt.
    std::optional<std::string_view> part_below(std::string_view path) const;
    std::optional<std::string> look_up_loosely(std::string_view directory,
                                               std::string_view reference);
    // The one name in `folder` that equals `name` apart from case and normalization.
    std::optional<std::string> only_loose_match(const std::string& folder, std::string_view name);

    std::optional<std::string> real_;
    std::unordered_map<std::string, bool> verdicts_;
    // Per folder and reference (NUL between them, which a path cannot hold): the file found.
    std::unordered_map<std::string, std::optional<std::string>> found_;
    // Per folder searched: each name's loose form, with the name (nullopt: several names).
    std::unordered_map<std::string, std::unordered_map<std::string, std::optional<std::string>>>
        listings_;
};
