#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/archive_password.h"
#include "cli/command.h"
#include "cli/output_directory.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "cli/progress_line.h"

namespace {

constexpr std::string_view extract_help =
    "Usage: orvane-cli extract ARCHIVE DIR [--password-file FILE]\n"
    "Extract every member of a ZIP archive into DIR with the window's engine and rules, and\n"
    "the ZIP archives inside it into a folder beside each (up to 4 levels deep). Members\n"
    "written under another name, and archives inside left unextracted, are named on stderr.\n"
    "DIR is created (its parent must exist); an existing DIR must be an empty directory.\n"
    "On failure DIR is removed again if this command created it, or emptied back; so it is\n"
    "when the command is interrupted. Progress goes to stderr on a terminal: one updating line.\n"
    "\n"
    "      --password-file=FILE\n"
    "               the password of an encrypted ARCHIVE: FILE's first line (without this\n"
    "               option it is asked for when standard input is a terminal)\n"
    "  -h, --help   show this help and exit\n"
    "\n"
    "Exit status: 0 extracted, 1 the extraction failed, 2 bad usage, a missing ARCHIVE, a\n"
    "missing or wrong password or a DIR that is not an empty directory, 130 interrupted.\n";

constexpr std::array extract_options{password_file_option};

}  // namespace

int run_extract(std::span<const std::string> arguments) {
    int exit = exit_code::success;
    const auto parsed =
        start_command({"extract", extract_options, extract_help, "ARCHIVE DIR"}, arguments, exit);
    if (!parsed) {
        return exit;
    }
    const std::string& archive = parsed->operands[0];
    const auto type = platform::file_type(archive, platform::Links::Follow);
    if (!type) {
        report_error("extract", archive + ": " + type.failure());
        return exit_code::error;
    }
    if (*type != platform::FileType::RegularFile) {
        report_error("extract", archive + ": not a regular file");
        return exit_code::error;
    }
    platform::install_interrupt_handling();
    auto directory = OutputDirectory::claim(parsed->operands[1]);
    if (!directory) {
        report_error("extract", directory.failure());
        return exit_code::error;
    }
    if (auto created = directory->create(); !created) {
        report_error("extract", created.failure());
        return exit_code::failure;
    }
    ProgressLine line(platform::standard_error_is_terminal());
    bool password_failed = false;
    ArchiveExtraction extraction;
    auto extracted = extract_with_password(extraction, archive, directory->path(),
                                           parsed->value(password_file_option.name),
                                           extraction_progress(line), password_failed);
    if (extracted) {
        if (auto inner = extraction.extract_nested_in_place(directory->path(), *extracted,
                                                            extraction_progress(line));
            !inner) {
            extracted = inner.reason();
        }
    }
    line.clear();
    if (!extracted) {
        directory->discard_contents();
        if (platform::interrupted()) {
            report_error("extract",
                         "interrupted; " + directory->path() + " is removed or emptied back");
            return exit_code::interrupted;
        }
        report_error("extract",
                     archive + ": cannot extract the ZIP archive: " + extracted.failure());
        return password_failed ? exit_code::error : exit_code::failure;
    }
    report_extraction("extract", *extracted);
    return exit_code::success;
}
