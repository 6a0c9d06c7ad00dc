#include "catalogue/package_files.h"

#include "base/paths.h"
#include "platform/files.h"

SourceRoot::SourceRoot(const std::string& folder) {
    if (auto real = platform::real_path(folder)) {
        real_ = std::move(*real);
    }
}

bool SourceRoot::holds(const std::string& real) const {
    if (!real_) {
        return false;
    }
    const std::string& root = *real_;
    // A root that ends in a separator is a file system's own root: "/" or "C:\".
    if (!root.empty() && is_path_separator(root.back(), native_path_rules())) {
        return real.size() > root.size() && real.compare(0, root.size(), root) == 0;
    }
    return real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
           is_path_separator(real[root.size()], native_path_rules());
}

bool SourceRoot::holds_file(const std::string& path) {
    const auto known = verdicts_.find(path);
    if (known != verdicts_.end()) {
        return known->second;
    }
    const auto real = platform::real_path(path);
    bool held = false;
    if (real && holds(*real)) {
        const auto type = platform::file_type(*real, platform::Links::Follow);
        held = type && *type == platform::FileType::RegularFile;
    }
    verdicts_.emplace(path, held);
    return held;
}
