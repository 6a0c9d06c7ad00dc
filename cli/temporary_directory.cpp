#include "cli/temporary_directory.h"

#include "sources/extraction_dir.h"

Result<TemporaryDirectory> TemporaryDirectory::create() {
    auto path = create_extraction_dir();
    if (!path) {
        return Failure{"cannot create a temporary directory: " + path.failure()};
    }
    return TemporaryDirectory(std::move(*path));
}

TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept
    : path_(std::move(other.path_)) {
    other.path_.clear();
}

TemporaryDirectory::~TemporaryDirectory() {
    if (!path_.empty()) {
        remove_tree_ignoring_errors(path_);
    }
}
