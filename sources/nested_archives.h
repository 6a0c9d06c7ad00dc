#pragma once

#include <string>
#include <string_view>

#include "base/paths.h"
#include "base/result.h"
#include "sources/zip_extraction.h"

// ZIP archives inside an extracted one (a portal's per-notice archives wrapped in one
// download): each is extracted into a folder named like it without ".zip", the archive file
// itself staying, down to deepest_nested_archive levels.

inline constexpr int deepest_nested_archive = 4;

// One archive's extraction and those of the archives inside it. They share the free-space
// allowance, so that archives nested in one another cannot take more together than the first
// alone may, and the archives inside are tried with the password the first one took.
class ArchiveExtraction {
public:
    explicit ArchiveExtraction(PathRules rules = native_path_rules(), SpaceAllowance allowance = {})
        : rules_(rules), allowance_(allowance) {}
    // The password is copied and wiped where it was: a moved string can leave it behind.
    ArchiveExtraction(ArchiveExtraction&& other);
    ArchiveExtraction& operator=(ArchiveExtraction&&) = delete;
    ~ArchiveExtraction();

    // Extracts the archive as extract_zip_archive does. Once it succeeds, `password` is the
    // one the archives inside are tried with.
    Result<ExtractionReport> extract(const std::string& zip_path, const std::string& directory,
                                     const ExtractionProgress& progress,
                                     const std::string& password);

    // Where a nested archive's content goes: beside it, or into a directory of a workspace
    // for the user alone (an export's, which copies the archive file to its output).
    enum class Place { Beside, Workspace };

    // Extracts `archive`, which lies `depth` levels of archives down (1: in the first one),
    // into `directory`, which it creates. Left a file when it lies deeper than
    // deepest_nested_archive or `folder_taken` (something stands where its folder would); an
    // archive encrypted with another password or without one given stays a file too. Nothing
    // of a failed extraction is left.
    Result<ExtractionReport> extract_nested(const std::string& archive, int depth,
                                            bool folder_taken, const std::string& directory,
                                            Place place, const ExtractionProgress& progress = {});

    // After extract() into `directory` gave `report`: extracts each of its archives, and the
    // archives inside those, into a folder beside it, and adds what was done to `report`
    // (renamed members by their paths below `directory`). Fails only when `progress` stops it.
    Result<> extract_nested_in_place(const std::string& directory, ExtractionReport& report,
                                     const ExtractionProgress& progress);

private:
    PathRules rules_;
    std::string password_;
    SpaceAllowance allowance_;
};

// The archive's extraction (ArchiveExtraction::extract) followed by that of the archives inside
// it, in place. `progress` counts the members of all of them: each archive's join the total
// when its extraction begins.
Result<ExtractionReport> extract_zip_archive_and_nested(const std::string& zip_path,
                                                        const std::string& directory,
                                                        const ExtractionProgress& progress,
                                                        const std::string& password);
