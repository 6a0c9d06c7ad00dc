/*
 * Carries out an export plan: its tasks become request lines, run in worker processes, and the
 * one-byte results are folded back into one entry per document. execute_export drives the stages
 * in order: folders, copies and pages together, PDFs, index. The order matters, since a PDF is
 * printed from a written page and the index lists what the earlier results say exists. The serve_
 * functions are the worker side: each unpacks a request, does one task and returns its bits, while
 * problem texts go back through the report callback.
 */
#include "cli/export_execution.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalogue/stylesheet_reference.h"
#include "catalogue/xml_catalogue.h"
#include "cli/file_io.h"
#include "cli/index_page.h"
#include "cli/path_text.h"
#include "cli/pdf_printer.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/interrupts.h"
#include "platform/worker_pool.h"
#include "preview/page_generation.h"

namespace {

// What became of a task, as a worker returns it.
constexpr std::uint8_t done = 1;
// Added for a page whose document names a stylesheet that exists: the index shows no marker.
constexpr std::uint8_t styled = 2;
// A task that failed and removed what it wrote itself. A worker that died on a task gives 0
// and leaves its file to the parent.
constexpr std::uint8_t failed = 4;
// Added for a PDF printed by a browser run of its own, the browser having no DevTools pipe.
constexpr std::uint8_t own_run = 8;

// Said once, for the first PDF printed that way.
constexpr std::string_view own_runs_notice =
    "the browser does not answer on its DevTools pipe (--remote-debugging-pipe); each PDF is "
    "printed by a browser run of its own";

// Tests one bit, so 3 (done and styled) counts as written, while 0 (the worker died) and 4
// (failed) do not.
bool page_written(std::uint8_t result) {
    return (result & done) != 0;
}

void create_directories(const ExportPlan& plan, const ExportSettings& settings,
                        ExportProgress& progress) {
    // The plan lists parents before children, so a folder's parent is made first. A failure is
    // reported and the loop goes on.
    for (const std::string& directory : plan.directories) {
        if (auto made = platform::make_directory(join_path(settings.output, directory),
                                                 platform::Access::Shared);
            !made) {
            progress.problem(directory, "cannot create the folder: " + made.failure());
        }
    }
}

std::uint8_t copy_file(const std::string& source, const std::string& target,
                       const platform::WorkerReport& report) {
    if (auto copied = copy_to_new_file(source, target); !copied) {
        // The text names no file: the parent knows the task by its index and adds the subject.
        report("cannot copy: " + copied.failure());
        return failed;
    }
    return done;
}

// Detection runs here, in parallel, for the index's marker.
std::uint8_t write_page(const std::string& source, const std::string& root,
                        const std::string& output, const std::string& page, bool xslt,
                        const platform::WorkerReport& report) {
    const PageWriter writer = [&](PageSink& sink) {
        generate_html_page(source, xslt, root, PagePlace::BesideDocument, sink);
    };
    if (auto written = write_new_page(join_path(output, page), writer); !written) {
        report("page " + page + " not written: " + written.failure());
        return failed;
    }
    // Reached only once the page is written, so styled never comes without done: the result is 1
    // or 3.
    SourceRoot package(root);
    return detect_package_stylesheet(source, package) ? done | styled : done;
}

std::uint8_t print_pdf(const std::string& output, const std::string& page, const std::string& pdf,
                       const PdfPrinter& printer, unsigned worker,
                       const platform::WorkerReport& report) {
    const std::string page_path = join_path(output, page);
    const auto text = platform::read_file(page_path);
    // A page that cannot be read back becomes a failed result of the same type, so one branch
    // below reports both causes.
    const Result<PdfPrinter::Route> printed =
        text ? printer.print(worker, page_path, *text, join_path(output, pdf))
             : Result<PdfPrinter::Route>(text.reason());
    if (!printed) {
        report("PDF " + pdf + " not printed: " + printed.failure());
        return failed;
    }
    return *printed == PdfPrinter::Route::OwnRun ? done | own_run : done;
}

// The copies and the pages, in one run of workers: a page only reads its source.
std::vector<std::uint8_t> copy_and_write_pages(const ExportPlan& plan,
                                               const ExportSettings& settings,
                                               ExportProgress& progress, bool pdfs_follow) {
    const std::size_t copies = plan.copies.size();
    // Requests hold the copies first, then the documents: with 3 copies, request 4 is
    // documents[1]. An index below the number of copies must not come here, as the unsigned
    // subtraction would wrap.
    const auto document = [&](std::size_t index) -> const DocumentTask& {
        return plan.documents[index - copies];
    };
    std::vector<std::string> requests;
    requests.reserve(copies + plan.documents.size());
    for (const CopyTask& copy : plan.copies) {
        requests.push_back(
            request::line_of(request::ExportCopy{copy.source, settings.output, copy.target}));
    }
    for (const DocumentTask& task : plan.documents) {
        requests.push_back(request::line_of(request::ExportPage{
            task.source, task.root, settings.output, task.page, settings.xslt}));
    }
    std::vector<std::uint8_t> results = platform::run_in_worker_processes(
        requests, settings.jobs,
        [&](std::size_t index, std::string_view text) {
            progress.problem(index < copies ? plan.copies[index].target : document(index).exported,
                             text);
        },
        [&](std::size_t index, std::uint8_t result) {
            if (result == 0) {
                // What a worker stopped or killed on the task left of its file.
                static_cast<void>(platform::remove_file(
                    join_path(settings.output,
                              index < copies ? plan.copies[index].target : document(index).page)));
            }
            // A document counts as done here unless its PDF is still to come, in which case
            // print_pdfs counts it. A failed page is counted at once, since print_pdfs passes it
            // over.
            if (index >= copies && !(pdfs_follow && page_written(result) && document(index).pdf)) {
                progress.document_done(document(index).exported);
            }
        },
        platform::WorkerLimits{settings.timeout, true});
    // Drops the copies' results, so that entry i belongs to plan.documents[i], as print_pdfs and
    // write_index expect.
    results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(copies));
    return results;
}

// The PDFs, once every page and every file a page may show is in place.
std::vector<std::uint8_t> print_pdfs(const ExportPlan& plan, const std::vector<std::uint8_t>& pages,
                                     const ExportSettings& settings, ExportProgress& progress) {
    // Maps a request's index to its document's, since documents without a page or a PDF name get
    // no request. If only documents 0 and 2 qualify, printed is {0, 2} and request 1 is
    // documents[2].
    std::vector<std::size_t> printed;
    std::vector<std::string> requests;
    const PdfPrinter& printer = *settings.printer;
    for (std::size_t i = 0; i < plan.documents.size(); ++i) {
        if (const DocumentTask& task = plan.documents[i]; page_written(pages[i]) && task.pdf) {
            printed.push_back(i);
            // A worker process cannot use the parent's printer object, so the request carries what
            // serve_pdf needs to build its own, the time limit as a millisecond count.
            requests.push_back(request::line_of(request::Pdf{settings.output, task.page, *task.pdf,
                                                             printer.browser(), printer.workspace(),
                                                             printer.timeout().count()}));
        }
    }
    bool own_runs_told = false;
    const std::vector<std::uint8_t> results = platform::run_in_worker_processes(
        requests, settings.jobs,
        [&](std::size_t index, std::string_view text) {
            progress.problem(plan.documents[printed[index]].exported, text);
        },
        [&](std::size_t index, std::uint8_t result) {
            // The exchange runs only for a result with own_run, so ordinary PDFs leave the flag
            // alone.
            if ((result & own_run) != 0 && !std::exchange(own_runs_told, true)) {
                progress.notice(own_runs_notice);
            }
            // A worker that died may leave part of a PDF. The name can be dereferenced, as printed
            // holds only tasks that have one.
            if (result == 0) {
                static_cast<void>(platform::remove_file(
                    join_path(settings.output, *plan.documents[printed[index]].pdf)));
            }
            progress.document_done(plan.documents[printed[index]].exported);
        });
    std::vector<std::uint8_t> pdfs(plan.documents.size(), 0);
    for (std::size_t index = 0; index < printed.size(); ++index) {
        // own_run is taken out because write_index compares with done exactly: 9 becomes 1, while
        // 0 and 4 stay as they are.
        pdfs[printed[index]] = static_cast<std::uint8_t>(results[index] & ~own_run);
    }
    return pdfs;
}

void write_index(const ExportPlan& plan, const std::vector<std::uint8_t>& pages,
                 const std::vector<std::uint8_t>& pdfs, const ExportSettings& settings,
                 ExportProgress& progress) {
    std::vector<std::string_view> names;
    for (const DocumentTask& document : plan.documents) {
        names.push_back(last_component(document.source));
    }
    // Judged over all documents, written or not, so that spelled[i] keeps step with pages[i].
    const std::vector<bool> spelled = names_to_spell_out(names);
    std::vector<IndexItem> items;
    for (std::size_t i = 0; i < plan.documents.size(); ++i) {
        const DocumentTask& document = plan.documents[i];
        if (page_written(pages[i])) {
            // The PDF is linked only when it was printed; with 0 or 4 the item has just its copy
            // and page.
            items.push_back({display_text(document.source, (pages[i] & styled) != 0, spelled[i]),
                             document.exported, document.page,
                             pdfs[i] == done ? document.pdf : std::nullopt});
        }
    }
    if (auto written = write_new_file(join_path(settings.output, index_page_name),
                                      index_page(settings.source_label, items));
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
    // Without PDFs, or after an interrupt, zeros stand in, so write_index still finds one entry
    // for each document.
    const std::vector<std::uint8_t> pdfs =
        with_pdfs && !platform::interrupted() ? print_pdfs(plan, pages, settings, progress)
                                              : std::vector<std::uint8_t>(plan.documents.size(), 0);
    // writes_index is false when the planner could not claim the index's name.
    if (plan.writes_index && !platform::interrupted()) {
        write_index(plan, pages, pdfs, settings, progress);
    }
    return static_cast<std::size_t>(std::ranges::count_if(pages, page_written));
}

std::uint8_t serve_export_copy(const request::ExportCopy& copy, const request::Context& context) {
    return copy_file(copy.source, join_path(copy.output, copy.target), context.report);
}

std::uint8_t serve_export_page(const request::ExportPage& page, const request::Context& context) {
    return write_page(page.source, page.root, page.output, page.page, page.xslt, context.report);
}

std::uint8_t serve_pdf(const request::Pdf& pdf, const request::Context& context) {
    // Lives for this one request, with the browser, workspace and time limit of the parent's
    // printer.
    const PdfPrinter printer(pdf.browser, pdf.workspace, std::chrono::milliseconds(pdf.timeout_ms));
    return print_pdf(pdf.output, pdf.page, pdf.pdf, printer, context.worker, context.report);
}
