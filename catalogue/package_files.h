#pragma once

#include <optional>
#include <string>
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

private:
    std::optional<std::string> real_;
    std::unordered_map<std::string, bool> verdicts_;
};
