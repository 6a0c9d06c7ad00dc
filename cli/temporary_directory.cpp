/*
 * Owns a newly created directory through its path, where an empty path means there is nothing to
 * remove.
 */
#include "cli/temporary_directory.h"

#include "platform/files.h"
#include "platform/temporary_storage.h"

Result<TemporaryDirectory> TemporaryDirectory::create() {
    auto path = platform::create_extraction_directory();
    if (!path) {
        return Failure{"cannot create a temporary directory: " + path.failure()};
    }
    return TemporaryDirectory(std::move(*path));
}

TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept
    : path_(std::move(other.path_)) {
    // A moved-from string may keep its text; clearing it stops the old object's destructor from
    // removing the directory the new one owns.
    other.path_.clear();
}

TemporaryDirectory::~TemporaryDirectory() {
    if (!path_.empty()) {
        platform::remove_tree(path_, platform::OnFailure::Continue);
    }
}
