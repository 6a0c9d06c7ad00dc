/*
 * Runs the export command: reads the options, claims the output folder, opens the source, plans
 * the export and then writes it. The output folder is created only in write_export, so a bad
 * option, a missing browser, an unreadable source or one without XML files ends the command
 * beforehand. Problems are gathered by one ExportProgress and decide the exit status at the end;
 * interrupts are asked for between the stages and give 130.
 */
#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "cli/archive_password.h"
#include "cli/browser_lookup.h"
#include "cli/command.h"
#include "cli/export_execution.h"
#include "cli/export_plan.h"
#include "cli/export_progress.h"
#include "cli/opened_source.h"
#include "cli/output_directory.h"
#include "cli/path_text.h"
#include "cli/pdf_printer.h"
#include "cli/progress_line.h"
#include "cli/temporary_directory.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/system.h"

namespace {

constexpr unsigned most_jobs = 256;

std::optional<unsigned> parse_jobs(const std::string* text) {
    if (text == nullptr) {
        // hardware_concurrency may return 0 when the number is unknown, hence the floor of one
        // job.
        return std::max(1u, std::thread::hardware_concurrency());
    }
    unsigned jobs = 0;
    const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), jobs);
    // from_chars stops at the first character that does not fit, so the end has to be compared
    // too: "4x" would otherwise pass as 4. An empty text, a sign or a number too large for
    // unsigned already sets failure.
    if (failure != std::errc() || end != text->data() + text->size() || jobs < 1 ||
        jobs > most_jobs) {
        return std::nullopt;
    }
    return jobs;
}

std::optional<platform::FileIdentity> identity_of(const std::string& path) {
    // A failed lookup, as for a folder that does not exist yet, becomes an empty optional and not
    // an error.
    const auto identity = platform::file_identity(path);
    return identity ? std::optional(*identity) : std::nullopt;
}

std::string summary(std::size_t documents, const std::string& output, std::size_t problems) {
    // One document without problems gives "1 document exported to OUT"; two problems add "; 2
    // problems reported above".
    std::string text = "orvane-cli: export: " + std::to_string(documents) + " document" +
                       (documents == 1 ? "" : "s") + " exported to " + output;
    if (problems > 0) {
        text += "; " + std::to_string(problems) + " problem" + (problems == 1 ? "" : "s") +
                " reported above";
    }
    return text;
}

struct ExportOptions {
    unsigned jobs;
    std::chrono::milliseconds timeout;
    std::optional<std::string> browser;  // with --pdf
};

// The options' values; nullopt with `exit` set after reporting a bad one or a missing browser.
std::optional<ExportOptions> read_options(const ParsedArguments& parsed, int& exit) {
    const auto jobs = parse_jobs(parsed.value("jobs"));
    if (!jobs) {
        exit = usage_error("export",
                           "--jobs needs a whole number from 1 to " + std::to_string(most_jobs));
        return std::nullopt;
    }
    const auto timeout = parse_timeout(parsed.value("timeout"));
    if (!timeout) {
        exit = usage_error("export", std::string(timeout_usage));
        return std::nullopt;
    }
    ExportOptions options{*jobs, *timeout, std::nullopt};
    // Without --pdf no browser is looked for, and a --browser value is accepted but left unread.
    if (parsed.has("pdf")) {
        std::string error;
        options.browser = find_browser(parsed.value("browser"), error);
        if (!options.browser) {
            report_error("export", error);
            exit = exit_code::error;
            return std::nullopt;
        }
    }
    return options;
}

// Creates the output folder and writes the planned export into it.
int write_export(const ExportPlan& plan, const OpenedSource& source, OutputDirectory& output,
                 const TemporaryDirectory& workspace, const ExportOptions& options) {
    if (auto created = output.create(); !created) {
        report_error("export", created.failure());
        return exit_code::error;
    }
    ExportProgress progress(plan.documents.size(), platform::standard_error_is_terminal());
    for (const PlanProblem& skipped : plan.skipped) {
        progress.skipped(skipped.subject, skipped.reason);
    }
    for (const RenamedMember& member : source.report().renamed) {
        progress.renamed(member.written, renamed_reason(member));
    }
    for (const PlanProblem& renamed : plan.renamed) {
        progress.renamed(renamed.subject, renamed.reason);
    }
    for (const PlanProblem& problem : plan.problems) {
        progress.problem(problem.subject, problem.reason);
    }
    // Built in place inside the optional. The settings keep a plain pointer to it, null without
    // --pdf, so it has to outlive execute_export.
    const std::optional<PdfPrinter> printer =
        options.browser ? std::optional<PdfPrinter>(std::in_place, *options.browser,
                                                    workspace.path(), options.timeout)
                        : std::nullopt;
    const ExportSettings settings{absolute_path(output.path()),
                                  source.label(),
                                  ORVANE_XSLT_AVAILABLE != 0,
                                  options.jobs,
                                  options.timeout,
                                  printer ? &*printer : nullptr};
    const std::size_t exported = execute_export(plan, settings, progress);
    // Asked before the summary, so an interrupted run returns 130 even when problems were counted.
    if (platform::interrupted()) {
        progress.finish("orvane-cli: export: interrupted; what was written stays in " +
                        output.path());
        return exit_code::interrupted;
    }
    progress.finish(summary(exported, output.path(), progress.problems()));
    return progress.problems() > 0 ? exit_code::failure : exit_code::success;
}

}  // namespace

int run_export(std::span<const std::string> arguments) {
    int exit = exit_code::success;
    const auto parsed = start_command(export_table, arguments, exit);
    if (!parsed) {
        return exit;
    }
    const auto options = read_options(*parsed, exit);
    if (!options) {
        return exit;
    }
    // The index is unchecked, so this relies on start_command going on only with both operands
    // present. An unfit folder is reported here before the source is opened.
    auto output = OutputDirectory::claim(parsed->operands[1]);
    if (!output) {
        report_error("export", output.failure());
        return exit_code::error;
    }
    // Has to come before the opening, as the later checks of interrupted() depend on it.
    platform::install_interrupt_handling();
    // Everything that can fail as a whole happens before the first write.
    ProgressLine line(platform::standard_error_is_terminal());
    auto source =
        OpenedSource::open(parsed->operands[0], extraction_progress(line),
                           parsed->value(password_file_option.name), OpenedSource::Nested::Left);
    // Takes the progress text away before any message is written.
    line.clear();
    // Checked before the source itself, so an interrupt that makes the opening fail gives 130 and
    // not an error message with 2.
    if (platform::interrupted()) {
        return exit_code::interrupted;
    }
    if (!source) {
        report_error("export", source.failure());
        return exit_code::error;
    }
    const auto workspace = TemporaryDirectory::create();
    if (!workspace) {
        report_error("export", workspace.failure());
        return exit_code::error;
    }
    const auto plan = plan_export(source->root(), workspace->path(), options->browser.has_value(),
                                  identity_of(output->path()), source->extraction());
    if (!plan) {
        report_error("export", std::string(cannot_read_xml_files) + plan.failure());
        return exit_code::error;
    }
    // A source that was read but holds no XML files gives 1, unlike the errors above, which give
    // 2.
    if (plan->catalogued == 0) {
        report_error("export", no_xml_files_found);
        return exit_code::failure;
    }
    // The last point at which an interrupt ends the command before write_export creates the output
    // folder.
    if (platform::interrupted()) {
        return exit_code::interrupted;
    }
    return write_export(*plan, *source, *output, *workspace, *options);
}
