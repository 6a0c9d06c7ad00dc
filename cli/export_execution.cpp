#include "cli/export_execution.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "catalogue/stylesheet_reference.h"
#include "catalogue/xml_catalogue.h"
#include "cli/file_io.h"
#include "cli/index_page.h"
#include "cli/path_text.h"
#include "cli/pdf_printer.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "preview/page_generation.h"

namespace {

// What became of a task, as a worker returns it.
constexpr std::uint8_t done = 1;
// Added for a page whose document names a stylesheet that exists: the index shows no marker.
constexpr std::uint8_t styled = 2;

bool page_written(std::uint8_t result) {
    return (result & done) != 0;
}

void create_directories(const ExportPlan& plan, const ExportSettings& settings,
                        ExportProgress& progress) {
    for (const std::string& directory : plan.directories) {
        if (auto made = platform::make_directory(join_path(settings.output, directory),
                                                 platform::Access::Shared);
            !made) {
            progress.problem(directory, "cannot create the folder: " + made.failure());
        }
    }
}

std::uint8_t copy_file(const CopyTask& copy, const ExportSettings& settings,
                       const platform::WorkerReport& report) {
    std::error_code failure;
    std::filesystem::copy_file(copy.source, join_path(settings.output, copy.target), failure);
    if (failure) {
        report("cannot copy: " + failure.message());
        return 0;
    }
    return done;
}

// Detection runs here, in parallel, for the index's marker.
std::uint8_t write_page(const DocumentTask& document, const ExportSettings& settings,
                        const platform::WorkerReport& report) {
    const PageWriter page = [&](PageSink& sink) {
        generate_html_page(document.source, settings.xslt, document.root, PagePlace::BesideDocument,
                           sink);
    };
    if (auto written = write_new_page(join_path(settings.output, document.page), page); !written) {
        report("page " + document.page + " not written: " + written.failure());
        return 0;
    }
    SourceRoot root(document.root);
    return detect_package_stylesheet(document.source, root) ? done | styled : done;
}

std::uint8_t print_pdf(const DocumentTask& document, const ExportSettings& settings,
                       unsigned worker, const platform::WorkerReport& report) {
    const std::string page_path = join_path(settings.output, document.page);
    const auto page = platform::read_file(page_path);
    std::string error = page.failure();
    if (!page || !settings.printer->print(worker, page_path, *page,
                                          join_path(settings.output, *document.pdf), error)) {
        report("PDF " + *document.pdf + " not printed: " + error);
        return 0;
    }
    return done;
}

// The copies and the pages, in one run of workers: a page only reads its source.
std::vector<std::uint8_t> copy_and_write_pages(const ExportPlan& plan,
                                               const ExportSettings& settings,
                                               ExportProgress& progress, bool pdfs_follow) {
    const std::size_t copies = plan.copies.size();
    const auto document = [&](std::size_t index) -> const DocumentTask& {
        return plan.documents[index - copies];
    };
    std::vector<std::uint8_t> results = platform::run_in_worker_processes(
        copies + plan.documents.size(), settings.jobs,
        [&](std::size_t index, unsigned, const platform::WorkerReport& report) {
            return index < copies ? copy_file(plan.copies[index], settings, report)
                                  : write_page(document(index), settings, report);
        },
        [&](std::size_t index, std::string_view text) {
            progress.problem(index < copies ? plan.copies[index].target : document(index).exported,
                             text);
        },
        [&](std::size_t index, std::uint8_t result) {
            if (index >= copies && !page_written(result)) {
                // What a stopped worker left of the page; a page that failed otherwise is gone
                // already.
                static_cast<void>(
                    platform::remove_file(join_path(settings.output, document(index).page)));
            }
            if (index >= copies && !(pdfs_follow && page_written(result) && document(index).pdf)) {
                progress.document_done(document(index).exported);
            }
        },
        platform::WorkerLimits{settings.timeout, true});
    results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(copies));
    return results;
}

// The PDFs, once every page and every file a page may show is in place.
std::vector<std::uint8_t> print_pdfs(const ExportPlan& plan, const std::vector<std::uint8_t>& pages,
                                     const ExportSettings& settings, ExportProgress& progress) {
    std::vector<std::size_t> printed;
    for (std::size_t i = 0; i < plan.documents.size(); ++i) {
        if (page_written(pages[i]) && plan.documents[i].pdf) {
            printed.push_back(i);
        }
    }
    const std::vector<std::uint8_t> results = platform::run_in_worker_processes(
        printed.size(), settings.jobs,
        [&](std::size_t index, unsigned worker, const platform::WorkerReport& report) {
            return print_pdf(plan.documents[printed[index]], settings, worker, report);
        },
        [&](std::size_t index, std::string_view text) {
            progress.problem(plan.documents[printed[index]].exported, text);
        },
        [&](std::size_t index, std::uint8_t) {
            progress.document_done(plan.documents[printed[index]].exported);
        });
    std::vector<std::uint8_t> pdfs(plan.documents.size(), 0);
    for (std::size_t index = 0; index < printed.size(); ++index) {
        pdfs[printed[index]] = results[index];
    }
    return pdfs;
}

void write_index(const ExportPlan& plan, const std::vector<std::uint8_t>& pages,
                 const std::vector<std::uint8_t>& pdfs, const ExportSettings& settings,
                 ExportProgress& progress) {
    std::vector<IndexItem> items;
    for (std::size_t i = 0; i < plan.documents.size(); ++i) {
        const DocumentTask& document = plan.documents[i];
        if (page_written(pages[i])) {
            items.push_back({display_text(document.source, (pages[i] & styled) != 0),
                             document.exported, document.page,
                             pdfs[i] == done ? document.pdf : std::nullopt});
        }
    }
    if (auto written =
            platform::write_file(join_path(settings.output, index_page_name),
                                 index_page(settings.source_label, items), platform::Creation::New);
        !written) {
        progress.problem(index_page_name, "cannot write the index: " + written.failure());
    }
}

}  // namespace

std::size_t execute_export(const ExportPlan& plan, const ExportSettings& settings,
                           ExportProgress& progress) {
    create_directories(plan, settings, progress);
    const bool with_pdfs = settings.printer != nullptr;
    const std::vector<std::uint8_t> pages =
        copy_and_write_pages(plan, settings, progress, with_pdfs);
    const std::vector<std::uint8_t> pdfs =
        with_pdfs && !platform::interrupted() ? print_pdfs(plan, pages, settings, progress)
                                              : std::vector<std::uint8_t>(plan.documents.size(), 0);
    if (plan.writes_index && !platform::interrupted()) {
        write_index(plan, pages, pdfs, settings, progress);
    }
    return static_cast<std::size_t>(std::ranges::count_if(pages, page_written));
}
