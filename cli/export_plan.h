#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/tree_listing.h"
#include "sources/nested_archives.h"

// Everything an export will write, worked out before anything is written. Output paths are
// relative to the output folder. The export's pages, PDFs and index take their names before
// the source's files: a source file that holds one is copied as NAME.package.EXT (or
// NAME.package-2.EXT …) and reported. A page, PDF, archive folder or index that would take the
// name of a folder, of another of the export's files or of an archive's folder is reported and
// left out.

struct CopyTask {
    std::string source;  // the file on disk
    std::string target;
};

struct DocumentTask {
    std::string source;              // the XML file on disk
    std::string root;                // the folder of its package (the source, or a nested archive's
                                     // extraction), which everything its page reads stays inside
    std::string exported;            // where its copy goes
    std::string page;                // NAME.html
    std::optional<std::string> pdf;  // NAME.pdf, when PDFs are printed
};

struct PlanProblem {
    std::string subject;
    std::string reason;
};

struct ExportPlan {
    std::vector<std::string> directories;  // parents before children
    std::vector<CopyTask> copies;
    std::vector<DocumentTask> documents;  // catalogue order
    std::size_t catalogued = 0;           // XML files the catalogue found
    bool writes_index = false;
    std::vector<PlanProblem> problems;  // parts left out: each makes the export incomplete
    std::vector<PlanProblem> skipped;   // entries that are not copied by rule
    // Source files copied under another name, and members of nested archives written under
    // another name than their archive gives, by name.
    std::vector<PlanProblem> renamed;
};

inline constexpr const char* index_page_name = "index.html";

// Plans the export of the tree at `root`. ZIP archives inside it are extracted by `extraction`
// below `workspace` (an existing private directory), nested up to deepest_nested_archive
// levels. Fails when the catalogue walk has to end.
Result<ExportPlan> plan_export(const std::string& root, const std::string& workspace, bool with_pdf,
                               std::optional<platform::FileIdentity> excluded,
                               ArchiveExtraction& extraction);
