/*
 * Checks the archive, claims and creates the output directory, unpacks the ZIP, then the archives
 * nested in it. Both unpacking steps share one result, so a failure in either takes the same way
 * out, which discards the output before choosing an exit code.
 */
#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/archive_password.h"
#include "cli/command.h"
#include "cli/output_directory.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/system.h"
#include "cli/progress_line.h"

int run_extract(std::span<const std::string> arguments) {
    int exit = exit_code::success;
    const auto parsed = start_command(extract_table, arguments, exit);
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
    // Installed before the directory is touched, so that an interrupt during the work can be seen
    // through interrupted() and cleaned up after.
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
        // Runs only when the outer archive is out; a failure here replaces that success in
        // extracted.
        if (auto inner = extraction.extract_nested_in_place(directory->path(), *extracted,
                                                            extraction_progress(line));
            !inner) {
            extracted = inner.reason();
        }
    }
    line.clear();
    if (!extracted) {
        directory->discard_contents();
        // Asked first, since an interrupted extraction would otherwise be reported as a ZIP error.
        if (platform::interrupted()) {
            report_error("extract",
                         "interrupted; " + directory->path() + " is removed or emptied back");
            return exit_code::interrupted;
        }
        report_error("extract",
                     archive + ": cannot extract the ZIP archive: " + extracted.failure());
        // extract_with_password sets the flag; a password failure gets the exit code of the
        // argument checks above.
        return password_failed ? exit_code::error : exit_code::failure;
    }
    report_extraction("extract", *extracted);
    return exit_code::success;
}
