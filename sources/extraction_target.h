#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/files.h"

using UniqueFd = platform::Descriptor;

// The directory that an archive's members are written into. Each component below it is
// created and opened relative to its parent held open and never through a symbolic link (on
// Windows, through no reparse point), so nothing that an earlier member left there (or
// anything else found there) can send a later write elsewhere. Paths are lists of components
// already made safe.
class ExtractionTarget {
public:
    // Opens the existing directory `root`.
    static Result<ExtractionTarget> open(const std::string& root);

    // Creates the directory `path` and any missing parents.
    Result<> make_directory(const std::vector<std::string>& path);

    // Creates or truncates the regular file `path`, creating missing parents, and hands
    // it over open for writing in `file`.
    Result<> create_file(const std::vector<std::string>& path, UniqueFd& file);

private:
    ExtractionTarget(std::string root_path, platform::OpenDirectory root);

    // The directory made of the first `count` components of `path`, created as needed.
    Result<const platform::OpenDirectory*> open_directory(const std::vector<std::string>& path,
                                                          std::size_t count);
    Result<> check_length(const std::vector<std::string>& path) const;

    std::string root_path_;
    platform::OpenDirectory root_;
    // Members come grouped by folder: the last parent opened is kept for the next one.
    std::vector<std::string> cached_path_;
    platform::OpenDirectory cached_;
};

// Writes all of `data` to `fd`.
Result<> write_all(int fd, const char* data, std::size_t size);
