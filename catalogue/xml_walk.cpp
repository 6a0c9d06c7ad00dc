/*
 * Collects XML file paths by handing a visitor to the platform's tree walk, which calls back for
 * entries, for folders it cannot list and for folders it has finished. Each callback steers the
 * walk by the step it returns. One that ends the walk stores the reason in failure_ before
 * returning Stop, and collect_xml_files reads it through outcome() once the walk is over.
 */
#include "catalogue/xml_walk.h"

#include <string_view>
#include <system_error>

#include "base/paths.h"
#include "platform/directory_walk.h"

namespace {

using platform::FileType;
using platform::WalkStep;

std::string describe(std::error_code error, const std::string& path) {
    return platform::error_text(error) + ": '" + path + "'";
}

std::string child_path(const std::string& directory, std::string_view name) {
    return join_components(directory, name, native_path_rules());
}

// Keeps the regular files named "*.xml" (symbolic links followed) and enters every
// subdirectory that is not a symbolic link.
class XmlFileCollector final : public platform::TreeVisitor {
public:
    XmlFileCollector(std::vector<std::string>& out, const WalkProgress& progress)
        : out_(out), progress_(progress) {}

    WalkStep entry(const platform::WalkedDirectory& directory, std::string_view name,
                   FileType type) override {
        // Tested before links are resolved: a link to a folder becomes Directory only further
        // down, matches no test there and yields Next, so a link pointing back up the tree cannot
        // make the walk loop.
        if (type == FileType::Directory) {
            return WalkStep::Enter;
        }
        if (type == FileType::SymbolicLink) {
            // Every link is followed, so that one whose test fails ends the walk whatever its
            // name; a link that leads nowhere is passed over.
            const std::string path = child_path(directory.path, name);
            const auto target = platform::file_type(path, platform::Links::Follow);
            if (!target) {
                return platform::means_nothing_at_path(target.error()) ? WalkStep::Next
                                                                       : fail(target.error(), path);
            }
            type = *target;
        }
        // The suffix is looked for in the link's own name, so a link a.xml to data.txt is kept and
        // a link data.txt to a.xml is not.
        if (type == FileType::RegularFile && has_suffix(name, ".xml")) {
            out_.push_back(child_path(directory.path, name));
            constexpr std::size_t files_between_reports = 512;
            // Reached only right after a path was added, so a count such as 512 or 1024 is
            // reported here once, however many other entries follow.
            if (out_.size() % files_between_reports == 0) {
                return report();
            }
        }
        return WalkStep::Next;
    }

    WalkStep unlistable(const platform::WalkedDirectory& directory,
                        std::error_code error) override {
        // Unlistable folders are passed over silently; a source folder that is not a
        // directory holds nothing.
        const bool at_root = directory.relative.empty();
        // Only the root may be absent; a deeper folder that is gone when its turn comes ends the
        // walk with an error.
        if (platform::lacks_permission(error) ||
            (at_root && platform::means_nothing_at_path(error))) {
            return WalkStep::Next;
        }
        return fail(error, directory.path);
    }

    WalkStep unexaminable(const platform::WalkedDirectory& directory, std::string_view name,
                          std::error_code error) override {
        return fail(error, child_path(directory.path, name));
    }

    WalkStep left(const platform::WalkedDirectory&) override { return report(); }

    Result<> outcome() const {
        if (!failure_.empty()) {
            return Failure{failure_};
        }
        return {};
    }

private:
    WalkStep fail(std::error_code error, const std::string& path) {
        failure_ = describe(error, path);
        return WalkStep::Stop;
    }

    WalkStep report() {
        // The default argument is an empty std::function, and calling one throws, so it is tested
        // first.
        if (progress_ && !progress_(out_.size())) {
            failure_ = walk_stopped_text;
            return WalkStep::Stop;
        }
        return WalkStep::Next;
    }

    std::vector<std::string>& out_;
    const WalkProgress& progress_;
    std::string failure_;
};

}  // namespace

Result<> collect_xml_files(const std::string& root, std::vector<std::string>& out,
                           const WalkProgress& progress) {
    XmlFileCollector collector(out, progress);
    platform::walk_tree(root, collector);
    return collector.outcome();
}
