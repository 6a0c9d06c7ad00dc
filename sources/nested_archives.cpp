/*
 * Extracts a ZIP archive and then, level by level, the ZIP archives found inside it. The outer
 * archive has to come first, because its success fixes the password for the rest and its report
 * lists the archives that fill the queue in extract_nested_in_place. Each queued archive goes
 * through extract_nested, and what it yields is merged into that one report, with paths relative
 * to the outer directory. An inner archive's failure becomes a note in the report, while a stop
 * from the progress callback ends the whole run.
 */
#include "sources/nested_archives.h"

#include <deque>

#include "base/secret.h"
#include "platform/files.h"
#include "platform/files.h"

namespace {

// "a/b" for "a/b.zip": the folder a nested archive's content goes to, beside it.
std::string folder_of(const std::string& archive) {
    // The cut is at the last dot of the whole path, so the path must end in an extension.
    return archive.substr(0, archive.rfind('.'));
}

std::string below(const std::string& folder, const std::string& relative) {
    return folder.empty() ? relative : folder + "/" + relative;
}

// Why a nested archive's own extraction failed, in the words of the commands' messages.
std::string extraction_failure(const std::string& failure) {
    if (failure == zip_password_request_text) {
        return "it is encrypted, and no password was given";
    }
    if (failure == zip_password_wrong_text) {
        return "it is encrypted with another password than the one given";
    }
    return failure;
}

}  // namespace

ArchiveExtraction::ArchiveExtraction(ArchiveExtraction&& other)
    : rules_(other.rules_), password_(other.password_), allowance_(other.allowance_) {
    // The initialisers above copy, since `other` is an lvalue there, so the source still holds the
    // password until this line.
    wipe_secret(other.password_);
}

ArchiveExtraction::~ArchiveExtraction() {
    wipe_secret(password_);
}

Result<ExtractionReport> ArchiveExtraction::extract(const std::string& zip_path,
                                                    const std::string& directory,
                                                    const ExtractionProgress& progress,
                                                    const std::string& password) {
    auto extracted =
        extract_zip_archive(zip_path, directory, rules_, progress, password, &allowance_);
    if (extracted) {
        // The old password is wiped before the assignment, which may switch to a new buffer and
        // leave the old bytes behind. After a failed extraction the earlier password stays in
        // place.
        wipe_secret(password_);
        password_ = password;
    }
    return extracted;
}

Result<ExtractionReport> ArchiveExtraction::extract_nested(const std::string& archive, int depth,
                                                           bool folder_taken,
                                                           const std::string& directory,
                                                           Place place,
                                                           const ExtractionProgress& progress) {
    const std::string kept_as = place == Place::Beside ? "kept as a file" : "copied";
    // An archive on level 4 is still extracted; those inside it arrive with depth 5 and are
    // refused. This check and the next come before anything is created on disk.
    if (depth > deepest_nested_archive) {
        return Failure{"archive nested more than " + std::to_string(deepest_nested_archive) +
                       " levels deep; " + kept_as + ", not extracted"};
    }
    if (folder_taken) {
        return Failure{
            "a file or folder named like the archive without \".zip\" is already there; " +
            kept_as + ", not extracted"};
    }
    const auto access =
        place == Place::Beside ? platform::Access::Shared : platform::Access::Private;
    // The directory must be new here, because the cleanup after a failure removes it with
    // everything in it. The folder_taken check above keeps an existing folder out of that.
    if (auto made = platform::make_directory(directory, access); !made) {
        return Failure{"cannot extract: " + made.failure()};
    }
    auto extracted =
        extract_zip_archive(archive, directory, rules_, progress, password_, &allowance_);
    if (!extracted) {
        platform::remove_tree(directory, platform::OnFailure::Continue);
        // The stop text is passed on unchanged because extract_nested_in_place recognises it by
        // comparison. Wrapped in a message, it would count as one archive's failure and the next
        // archive would begin.
        if (extracted.failure() == extraction_stopped_text) {
            return extracted;
        }
        return Failure{"cannot extract the ZIP archive: " +
                       extraction_failure(extracted.failure())};
    }
    return extracted;
}

Result<> ArchiveExtraction::extract_nested_in_place(const std::string& directory,
                                                    ExtractionReport& report,
                                                    const ExtractionProgress& progress) {
    // Breadth first, as the archives were found: an archive's own, then those inside them.
    struct Found {
        std::string archive;
        int depth;
    };
    // The queue drives the loop instead of report.archives, which grows while the loop runs.
    std::deque<Found> queue;
    for (const std::string& archive : report.archives) {
        queue.push_back({archive, 1});
    }
    // Popping in the loop header means that `continue` also drops the archive that failed.
    for (; !queue.empty(); queue.pop_front()) {
        const Found found = queue.front();
        const std::string folder = folder_of(found.archive);
        const std::string folder_path = join_components(directory, folder, rules_);
        auto extracted = extract_nested(join_components(directory, found.archive, rules_),
                                        found.depth, platform::entry_exists(folder_path),
                                        folder_path, Place::Beside, progress);
        if (!extracted) {
            if (extracted.failure() == extraction_stopped_text) {
                return extracted.reason();
            }
            report.left.push_back({found.archive, extracted.failure()});
            continue;
        }
        report.nested.push_back(found.archive);
        for (RenamedMember& renamed : extracted->renamed) {
            report.renamed.push_back(
                {below(folder, renamed.written), std::move(renamed.archived), found.archive});
        }
        // For "a/b.zip" at depth 1, an inner "c.zip" is queued as "a/b/c.zip" at depth 2, and its
        // own folder becomes "a/b/c".
        for (const std::string& inner : extracted->archives) {
            queue.push_back({below(folder, inner), found.depth + 1});
            report.archives.push_back(below(folder, inner));
        }
    }
    return {};
}

Result<ExtractionReport> extract_zip_archive_and_nested(const std::string& zip_path,
                                                        const std::string& directory,
                                                        const ExtractionProgress& progress,
                                                        const std::string& password) {
    // The counts run on across the archives, so that a bar never goes back: each archive's
    // members join the total at its first count (none done yet).
    std::size_t members_before = 0;
    std::size_t members_now = 0;
    bool begun = false;
    const ExtractionProgress running = [&](std::size_t done, std::size_t members) {
        // A count of zero marks the next archive, so each extraction must report zero only once.
        // After an archive of 10 members, one of 5 starts as 10 of 15; an archive that failed
        // halfway is still counted in full.
        if (done == 0 && begun) {
            members_before += members_now;
        }
        begun = true;
        members_now = members;
        return !progress || progress(members_before + done, members_before + members);
    };
    // One object serves both steps, since it carries the password and the allowance from the first
    // to the second.
    ArchiveExtraction extraction;
    auto extracted = extraction.extract(zip_path, directory, running, password);
    if (!extracted) {
        return extracted;
    }
    if (auto nested = extraction.extract_nested_in_place(directory, *extracted, running); !nested) {
        return nested.reason();
    }
    return extracted;
}
