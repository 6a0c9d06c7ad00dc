/*
 * Walks a source tree and sorts what it finds into directories, files and skipped entries with a
 * reason. The walk calls back into a visitor, which collects the entries itself and appends
 * failures to the caller's problem list; neither kind of failure ends the walk. Symbolic links get
 * a closer look, since their target decides whether they count as files. The collected entries are
 * handed over once the walk is done.
 */
#include "cli/tree_listing.h"

#include "cli/path_text.h"
#include "platform/directory_walk.h"

namespace {

using platform::FileType;
using platform::WalkStep;

std::string real_path_or_empty(const std::string& path) {
    auto resolved = platform::real_path(path);
    return resolved ? std::move(*resolved) : std::string();
}

// Where a symbolic link may be copied as the file it leads to, or why not.
TreeEntry classify_link(const std::string& real_root, const std::string& full,
                        std::string relative) {
    // Two questions about the link: where it ends up, for the check against the root, and what is
    // there, for the kind. Failing either one counts as leading nowhere.
    const auto resolved = platform::real_path(full);
    const auto target = platform::file_type(full, platform::Links::Follow);
    if (!resolved || !target) {
        return {std::move(relative), EntryKind::Skipped, "symbolic link that leads nowhere"};
    }
    if (*target == FileType::Directory) {
        return {std::move(relative), EntryKind::Skipped,
                "symbolic link to a folder (not followed)"};
    }
    if (*target != FileType::RegularFile) {
        return {std::move(relative), EntryKind::Skipped, "symbolic link to a special file"};
    }
    // Both paths are fully resolved, so a root that is itself reached through a link does not make
    // its own files look as if they were outside.
    if (!relative_below(real_root, *resolved)) {
        return {std::move(relative), EntryKind::Skipped,
                "symbolic link that leads out of the source"};
    }
    return {std::move(relative), EntryKind::File, {}};
}

class TreeLister final : public platform::TreeVisitor {
public:
    TreeLister(const std::string& root, std::optional<platform::FileIdentity> excluded,
               std::vector<TreeProblem>& problems)
        : root_(root),
          real_root_(real_path_or_empty(root)),
          excluded_(excluded),
          problems_(problems) {}

    WalkStep entry(const platform::WalkedDirectory& directory, std::string_view name,
                   FileType type) override {
        // The walk joins with the native separator; orvane-cli's relative paths use "/".
        std::string relative = with_slashes(join_path(directory.relative, name));
        switch (type) {
        case FileType::Directory:
            // The excluded directory leaves no entry at all, not even a skipped one, and nothing
            // below it is visited.
            if (is_excluded(join_path(root_, relative))) {
                return WalkStep::Next;
            }
            entries_.push_back({std::move(relative), EntryKind::Directory, {}});
            return WalkStep::Enter;
        case FileType::RegularFile:
            entries_.push_back({std::move(relative), EntryKind::File, {}});
            return WalkStep::Next;
        case FileType::SymbolicLink: {
            // Built before the call because `relative` is moved from in it.
            const std::string full = join_path(root_, relative);
            entries_.push_back(classify_link(real_root_, full, std::move(relative)));
            return WalkStep::Next;
        }
        case FileType::Other: break;
        }
        // Reached for FileType::Other, the one case that breaks out of the switch.
        entries_.push_back(
            {std::move(relative), EntryKind::Skipped, "not a regular file or folder"});
        return WalkStep::Next;
    }

    WalkStep unlistable(const platform::WalkedDirectory& directory,
                        std::error_code error) override {
        problems_.push_back({with_slashes(directory.relative),
                             "cannot list the folder: " + platform::error_text(error)});
        return WalkStep::Next;
    }

    WalkStep unexaminable(const platform::WalkedDirectory& directory, std::string_view name,
                          std::error_code error) override {
        problems_.push_back({with_slashes(join_path(directory.relative, name)),
                             "cannot examine: " + platform::error_text(error)});
        return WalkStep::Next;
    }

    // Empties the lister, so it is called once, after the walk.
    std::vector<TreeEntry> take_entries() { return std::move(entries_); }

private:
    bool is_excluded(const std::string& full) const {
        if (!excluded_) {
            return false;
        }
        // Compares identities, not paths, so another spelling of the output folder still matches.
        // A directory whose identity cannot be read counts as not excluded and is entered.
        const auto identity = platform::file_identity(full);
        return identity && *identity == *excluded_;
    }

    // Refers to the caller's string, as problems_ does to the caller's list; both must outlive the
    // lister.
    const std::string& root_;
    std::string real_root_;
    std::optional<platform::FileIdentity> excluded_;
    std::vector<TreeProblem>& problems_;
    std::vector<TreeEntry> entries_;
};

}  // namespace

std::vector<TreeEntry> list_tree(const std::string& root,
                                 std::optional<platform::FileIdentity> excluded,
                                 std::vector<TreeProblem>& problems) {
    TreeLister lister(root, excluded, problems);
    platform::walk_tree(root, lister);
    return lister.take_entries();
}
