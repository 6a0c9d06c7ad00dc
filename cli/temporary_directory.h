#pragma once

#include <string>

#include "base/result.h"

// An "orvane_" directory in the system temporary directory, removed with everything in it
// when this object goes.
class TemporaryDirectory {
public:
    // Fails with "cannot create a temporary directory: " and the reason.
    static Result<TemporaryDirectory> create();

    TemporaryDirectory(TemporaryDirectory&& other) noexcept;
    TemporaryDirectory& operator=(TemporaryDirectory&&) = delete;
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    const std::string& path() const { return path_; }

private:
    explicit TemporaryDirectory(std::string path) : path_(std::move(path)) {}
    std::string path_;
};
