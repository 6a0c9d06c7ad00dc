/*
 * Creates directories and files below a root that is held open, walking down one component at a
 * time from each opened parent. Both public operations check the path's length first and then
 * share open_directory, which makes missing levels and remembers the last directory reached.
 * System errors are turned into messages that name the part of the path that failed.
 */
#include "sources/extraction_target.h"

#include <algorithm>
#include <system_error>

namespace {

std::string joined(const std::vector<std::string>& path, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += '/';
        }
        text += path[i];
    }
    return text;
}

// With count 2, the path a, b, c is shown as 「a/b」, so a message can point at the level that
// failed.
std::string quoted(const std::vector<std::string>& path, std::size_t count) {
    return "「" + joined(path, count) + "」";
}

}  // namespace

ExtractionTarget::ExtractionTarget(std::string root_path, platform::OpenDirectory root)
    : root_path_(std::move(root_path)), root_(std::move(root)) {}

Result<ExtractionTarget> ExtractionTarget::open(const std::string& root) {
    auto directory = platform::OpenDirectory::open(root);
    if (!directory) {
        return Failure{"展開先のフォルダを開けません: " + directory.failure()};
    }
    return ExtractionTarget(root, std::move(*directory));
}

Result<> ExtractionTarget::check_length(const std::vector<std::string>& path) const {
    // Beyond the system's limit the catalogue and the clean-up could no longer reach the file.
    const platform::PathLength length = platform::path_length(root_path_, path);
    // Reaching the limit is already too long: with a longest of 4096, a length of 4095 passes and
    // 4096 fails.
    if (length.length >= length.longest) {
        const char* unit = length.unit == platform::PathUnit::Bytes ? "バイト" : "文字";
        return Failure{"パスが長すぎます（" + std::to_string(length.length) + unit + "）"};
    }
    return {};
}

// Needs count to be at most path.size(). The returned pointer refers to a member of this object,
// and a later call that opens another directory replaces what it points to.
Result<const platform::OpenDirectory*> ExtractionTarget::open_directory(
    const std::vector<std::string>& path, std::size_t count) {
    if (count == 0) {
        return &root_;
    }
    // Only an exact match is reused: after a/b, a request for a/b/c walks from the root again.
    if (cached_ && cached_path_.size() == count &&
        std::equal(cached_path_.begin(), cached_path_.end(), path.begin())) {
        return &cached_;
    }
    platform::OpenDirectory current;
    const platform::OpenDirectory* parent = &root_;
    for (std::size_t i = 0; i < count; ++i) {
        auto next = parent->open_subdirectory(path[i]);
        if (!next && next.error() == std::errc::no_such_file_or_directory) {
            // file_exists is tolerated because something else may have created the name since the
            // failed open. The second open then decides whether it is usable.
            if (auto made = parent->make_subdirectory(path[i]);
                !made && made.error() != std::errc::file_exists) {
                return Failure{"フォルダ" + quoted(path, i + 1) +
                               "を作れません: " + made.failure()};
            }
            next = parent->open_subdirectory(path[i]);
        }
        if (!next) {
            if (next.error() == std::errc::not_a_directory ||
                next.error() == std::errc::too_many_symbolic_link_levels) {
                return Failure{quoted(path, i + 1) +
                               "がフォルダではないため、その中に展開できません"};
            }
            return Failure{"フォルダ" + quoted(path, i + 1) + "を開けません: " + next.failure()};
        }
        // The child was opened through the old parent before this assignment replaces it, so one
        // local variable serves every level.
        current = std::move(*next);
        parent = &current;
    }
    // The cache changes only after the whole walk succeeded, so a failure midway leaves the
    // previous path and directory paired.
    cached_path_.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(count));
    cached_ = std::move(current);
    return &cached_;
}

Result<> ExtractionTarget::make_directory(const std::vector<std::string>& path) {
    if (auto checked = check_length(path); !checked) {
        return checked;
    }
    // An empty path yields the root itself and creates nothing.
    if (auto opened = open_directory(path, path.size()); !opened) {
        return opened.reason();
    }
    return {};
}

Result<> ExtractionTarget::create_file(const std::vector<std::string>& path, UniqueFd& file) {
    if (path.empty()) {
        return Failure{"名前からファイルのパスを作れません"};
    }
    if (auto checked = check_length(path); !checked) {
        return checked;
    }
    // For a/b/c.txt this opens a/b; for a single component the count is 0 and the root is the
    // parent.
    const auto parent = open_directory(path, path.size() - 1);
    if (!parent) {
        return parent.reason();
    }
    auto created = (*parent)->create_file(path.back());
    if (created) {
        // Ownership of the descriptor passes to the caller here; on the failure paths `file` is
        // left untouched.
        file.reset(created->release_descriptor());
        return {};
    }
    if (created.error() == std::errc::is_a_directory) {
        return Failure{quoted(path, path.size()) +
                       "はフォルダとして既にあるため、ファイルを書き込めません"};
    }
    if (created.error() == std::errc::too_many_symbolic_link_levels) {
        return Failure{quoted(path, path.size()) + "はシンボリックリンクのため、書き込みません"};
    }
    return Failure{"ファイル" + quoted(path, path.size()) + "を作れません: " + created.failure()};
}

Result<> write_all(int fd, const char* data, std::size_t size) {
    if (auto written = platform::write_all(fd, data, size); !written) {
        return Failure{"書き込めません: " + written.failure()};
    }
    return {};
}
