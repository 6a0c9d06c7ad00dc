#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/export_plan.h"
#include "cli/export_progress.h"
#include "requests/worker_messages.h"

class PdfPrinter;

struct ExportSettings {
    std::string output;        // the output folder, absolute, existing
    std::string source_label;  // how the index names the source
    bool xslt;                 // whether pages may take the XSLT route
    unsigned jobs;
    std::chrono::milliseconds timeout;  // for each copy and page, and each browser run
    const PdfPrinter* printer;          // null without --pdf
};

// Writes what the plan holds: the folders, then the copies and each document's page, then
// the PDFs, then the index. A part that fails is reported through `progress`; the rest goes on
// and nothing written is removed, but for a page whose worker was stopped (past the time
// limit or out of memory) half-way. Returns how many documents got their page.
std::size_t execute_export(const ExportPlan& plan, const ExportSettings& settings,
                           ExportProgress& progress);

// In a worker: the requests of execute_export's.
std::uint8_t serve_export_copy(const request::ExportCopy& copy, const request::Context& context);
std::uint8_t serve_export_page(const request::ExportPage& page, const request::Context& context);
std::uint8_t serve_pdf(const request::Pdf& pdf, const request::Context& context);
