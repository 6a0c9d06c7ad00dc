#pragma once

#include <string>

#include "base/result.h"

// A folder a command writes into: it must not exist yet, or be an empty directory.
class OutputDirectory {
public:
    // Checks the path without creating anything; fails when the path names anything but an
    // empty directory.
    static Result<OutputDirectory> claim(const std::string& path);

    // Creates the directory unless it already exists.
    Result<> create();

    // Undoes the command's writing: a directory created here is removed, one the user gave
    // is emptied back.
    void discard_contents() const;

    const std::string& path() const { return path_; }

private:
    OutputDirectory(std::string path, bool exists) : path_(std::move(path)), existed_(exists) {}

    std::string path_;
    bool existed_;
    bool created_ = false;
};
