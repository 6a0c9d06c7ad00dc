/*
 * Runs the list command: it opens the source, collects its XML files into a catalogue and prints
 * one record for each, as JSON or tab-separated. Each step that fails reports its message and
 * returns its own exit code at once. The progress line is cleared before any message or the
 * listing is written, so they don't run into each other. The listing is built whole in memory
 * before it is written.
 */
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/xml_catalogue.h"
#include "cli/archive_password.h"
#include "cli/command.h"
#include "cli/file_io.h"
#include "cli/listing_formats.h"
#include "cli/opened_source.h"
#include "cli/path_text.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/system.h"
#include "cli/progress_line.h"

namespace {

// Falls back to the entry's full path when no path relative to the root can be given.
std::string listed_path(const std::string& root, const CatalogueEntry& entry) {
    return relative_below(root, entry.path).value_or(entry.path);
}

// No stylesheet gives an empty string, which leaves the last tab-separated field empty;
// json_listing tests for this case itself and writes null.
std::string listed_stylesheet(const std::string& root, const CatalogueEntry& entry) {
    return entry.stylesheet ? stylesheet_as_listed(root, *entry.stylesheet) : std::string();
}

// Three fields to a line. Tabs and newlines inside a name are escaped, so a reader can split at
// the raw ones.
std::string tab_separated_listing(const std::string& root,
                                  const std::vector<CatalogueEntry>& entries) {
    std::string out;
    for (const CatalogueEntry& entry : entries) {
        out.append(tab_separated_field(entry.display)).push_back('\t');
        out.append(tab_separated_field(listed_path(root, entry))).push_back('\t');
        out.append(tab_separated_field(listed_stylesheet(root, entry))).push_back('\n');
    }
    return out;
}

// The separator goes before each object, so no comma follows the last one. An empty vector gives
// "[]" on one line.
std::string json_listing(const std::string& root, const std::vector<CatalogueEntry>& entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CatalogueEntry& entry = entries[i];
        out.append(i == 0 ? "\n  " : ",\n  ");
        out.append("{\"display\": ").append(json_string(entry.display));
        out.append(", \"path\": ").append(json_string(listed_path(root, entry)));
        out.append(", \"stylesheet\": ");
        out.append(entry.stylesheet ? json_string(listed_stylesheet(root, entry)) : "null");
        out.push_back('}');
    }
    out.append(entries.empty() ? "]\n" : "\n]\n");
    return out;
}

}  // namespace

int run_list(std::span<const std::string> arguments) {
    // If start_command returns nothing to run, `exit` holds the code to end with.
    int exit = exit_code::success;
    const auto parsed = start_command(list_table, arguments, exit);
    if (!parsed) {
        return exit;
    }
    // Comes before the source is opened, so that an interrupt during extraction is noticed by the
    // check after it.
    platform::install_interrupt_handling();
    ProgressLine line(platform::standard_error_is_terminal());
    const auto source =
        OpenedSource::open(parsed->operands[0], extraction_progress(line),
                           parsed->value(password_file_option.name), OpenedSource::Nested::InPlace);
    // Tested before `source`, so an opening cut short by an interrupt is reported as interrupted
    // and not as an error.
    if (platform::interrupted()) {
        line.clear();
        report_error("list", "interrupted");
        return exit_code::interrupted;
    }
    if (!source) {
        line.clear();
        report_error("list", source.failure());
        return exit_code::error;
    }
    line.clear();
    report_extraction("list", source->report());
    std::vector<CatalogueEntry> entries;
    const auto built = build_catalogue(source->root(), entries, walk_progress(line));
    // The catalogue walk draws on the same progress line again, so it needs clearing a second
    // time.
    line.clear();
    if (platform::interrupted()) {
        report_error("list", "interrupted");
        return exit_code::interrupted;
    }
    if (!built) {
        report_error("list", std::string(cannot_read_xml_files) + built.failure());
        return exit_code::error;
    }
    // Finding no XML files has an exit code of its own, apart from the one for errors, and prints
    // no listing.
    if (entries.empty()) {
        report_error("list", no_xml_files_found);
        return exit_code::failure;
    }
    const std::string listing = parsed->has("json")
                                    ? json_listing(source->root(), entries)
                                    : tab_separated_listing(source->root(), entries);
    // A failed write also ends in the error code, so a script doesn't take a cut listing for a
    // complete one.
    if (auto written = platform::write_standard_output(listing); !written) {
        report_error("list", "cannot write the listing: " + written.failure());
        return exit_code::error;
    }
    return exit_code::success;
}
