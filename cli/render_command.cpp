#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/command.h"
#include "cli/file_io.h"
#include "preview/page_generation.h"

namespace {

constexpr std::string_view render_help =
    "Usage: orvane-cli render FILE [-o OUT] [--root DIR] [--no-xslt]\n"
    "Print the page the preview opens for one XML file (UTF-8): the stylesheet's result,\n"
    "or the text tree, each with the print button, or the error page.\n"
    "\n"
    "  -o, --output=OUT  write the page to OUT instead of standard output\n"
    "      --root=DIR    the package's folder: the stylesheet and everything it reads must\n"
    "                    lie inside it (default: FILE's folder)\n"
    "      --no-xslt     take the route of a build without XSLT (text tree or error page)\n"
    "  -h, --help        show this help and exit\n"
    "\n"
    "FILE must be a regular file or a folder (symbolic links followed; a folder gets the\n"
    "error page); a FIFO, device or socket is refused.\n"
    "\n"
    "Exit status: 0 a page was produced (the error page included), 2 bad usage, a missing\n"
    "FILE or a page that could not be written.\n";

constexpr std::array render_options{
    OptionRule{"output", 'o', true},
    OptionRule{"root", '\0', true},
    OptionRule{"no-xslt", '\0', false},
};

}  // namespace

int run_render(std::span<const std::string> arguments) {
    int exit = exit_code::success;
    const auto parsed = start_command({"render", render_options, render_help, "FILE"}, arguments, exit);
    if (!parsed) {
        return exit;
    }
    std::string error;
    const std::string& file = parsed->operands[0];
    // Links followed. Like the view button, a folder gets the error page; a FIFO, a device or a
    // socket is refused, since reading it can block for ever.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        report_error("render", file + ": " + std::strerror(errno));
        return exit_code::error;
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        report_error("render", file + ": not a regular file");
        return exit_code::error;
    }
    const bool xslt = ORVANE_XSLT_AVAILABLE && !parsed->has("no-xslt");
    const std::string* root = parsed->value("root");
    const std::string source_root = root != nullptr ? *root : folder_of(file);
    const PageWriter page = [&](PageSink& sink) { generate_html_page(file, xslt, source_root, PagePlace::Elsewhere, sink); };
    const std::string* output = parsed->value("output");
    const bool written = output != nullptr && *output != "-" ? write_page_file(*output, page, error)
                                                             : write_page_to_standard_output(page, error);
    if (!written) {
        report_error("render", (output != nullptr ? *output + ": " : std::string()) + error);
        return exit_code::error;
    }
    return exit_code::success;
}
