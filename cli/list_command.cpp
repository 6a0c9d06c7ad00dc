#include <array>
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
#include "platform/processes.h"
#include "platform/system.h"
#include "cli/progress_line.h"

namespace {

constexpr std::string_view list_help =
    "Usage: orvane-cli list SOURCE [--json] [--password-file FILE]\n"
    "List the XML files of a folder or of a ZIP archive, as the window lists them.\n"
    "\n"
    "SOURCE is a folder, or a regular file read as a ZIP archive (whatever its name); ZIP\n"
    "archives inside that archive are extracted beside themselves (up to 4 levels deep) and\n"
    "listed too. Members written under another name, and archives inside left unextracted,\n"
    "are named on stderr.\n"
    "Each file gives one line of three tab-separated fields: the list's text, the path\n"
    "relative to SOURCE and the stylesheet path (relative to SOURCE where it lies below it,\n"
    "otherwise absolute; empty when there is none). Inside a field a backslash is written\n"
    "\\\\ and every control character as JSON writes it (\\t, \\n, \\r, \\u001b ...).\n"
    "\n"
    "      --json   print a JSON array of objects with the keys \"display\", \"path\" and\n"
    "               \"stylesheet\" (null when none); a byte of a name that is not UTF-8\n"
    "               is written as the escape \\udcXX\n"
    "      --password-file=FILE\n"
    "               the password of an encrypted archive: FILE's first line (without\n"
    "               this option it is asked for when standard input is a terminal)\n"
    "  -h, --help   show this help and exit\n"
    "\n"
    "Progress goes to stderr on a terminal: one updating line.\n"
    "\n"
    "Exit status: 0 files listed, 1 no XML file found, 2 bad usage or an error (a missing\n"
    "or wrong password among them),\n"
    "130 interrupted (the extracted archive is removed).\n";

constexpr std::array list_options{
    OptionRule{"json", '\0', false},
    password_file_option,
};

std::string listed_path(const std::string& root, const CatalogueEntry& entry) {
    return relative_below(root, entry.path).value_or(entry.path);
}

std::string listed_stylesheet(const std::string& root, const CatalogueEntry& entry) {
    return entry.stylesheet ? stylesheet_as_listed(root, *entry.stylesheet) : std::string();
}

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
    int exit = exit_code::success;
    const auto parsed = start_command({"list", list_options, list_help, "SOURCE"}, arguments, exit);
    if (!parsed) {
        return exit;
    }
    platform::install_interrupt_handling();
    ProgressLine line(platform::standard_error_is_terminal());
    const auto source =
        OpenedSource::open(parsed->operands[0], extraction_progress(line),
                           parsed->value(password_file_option.name), OpenedSource::Nested::InPlace);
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
    line.clear();
    if (platform::interrupted()) {
        report_error("list", "interrupted");
        return exit_code::interrupted;
    }
    if (!built) {
        report_error("list", std::string(cannot_read_xml_files) + built.failure());
        return exit_code::error;
    }
    if (entries.empty()) {
        report_error("list", no_xml_files_found);
        return exit_code::failure;
    }
    const std::string listing = parsed->has("json")
                                    ? json_listing(source->root(), entries)
                                    : tab_separated_listing(source->root(), entries);
    if (auto written = platform::write_standard_output(listing); !written) {
        report_error("list", "cannot write the listing: " + written.failure());
        return exit_code::error;
    }
    return exit_code::success;
}
