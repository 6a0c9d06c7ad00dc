#include "platform/files.h"

#include "platform/directory_walk.h"

// What every system does alike over the facilities of files_SYSTEM.cpp and the tree walk.

namespace platform {

Result<> write_file(const std::string& path, std::string_view bytes, Creation creation) {
    auto file = OpenFile::create(path, creation);
    if (!file) {
        return file.reason();
    }
    Result<> written = file->write_all(bytes.data(), bytes.size());
    if (auto closed = file->close(); !closed && written) {
        written = closed;
    }
    if (!written && creation == Creation::New) {
        static_cast<void>(remove_file(path));
    }
    return written;
}

bool entry_exists(const std::string& path) {
    return static_cast<bool>(file_type(path, Links::DoNotFollow));
}

bool directory_exists(const std::string& path) {
    const auto type = file_type(path, Links::DoNotFollow);
    return type && *type == FileType::Directory;
}

namespace {

// The root's entries, none entered; the first failure to list it ends the listing.
class NameCollector : public TreeVisitor {
public:
    std::vector<std::string> names;
    std::error_code error;

    WalkStep entry(const WalkedDirectory&, std::string_view name, FileType) override {
        names.emplace_back(name);
        return WalkStep::Next;
    }
    WalkStep unlistable(const WalkedDirectory&, std::error_code cause) override {
        error = cause;
        return WalkStep::Stop;
    }
    // A name whose type the listing did not tell is a name all the same.
    WalkStep unexaminable(const WalkedDirectory&, std::string_view name, std::error_code) override {
        names.emplace_back(name);
        return WalkStep::Next;
    }
};

}  // namespace

Result<std::vector<std::string>> directory_names(const std::string& path) {
    NameCollector collector;
    walk_tree(path, collector);
    if (collector.error) {
        return Failure{error_text(collector.error), collector.error};
    }
    return std::move(collector.names);
}

}  // namespace platform
