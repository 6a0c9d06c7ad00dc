/*
 * Holds the options and help texts of the program and its commands as constant data, with one
 * small function that spells an option for a usage line. Each table views an array of options
 * defined just above it, and options that several commands share are copied into those arrays.
 * What the texts promise, such as exit statuses, limits and defaults, is only wording here, so it
 * has to change together with the code that does the work.
 */
#include "cli/command_tables.h"

// The texts of the man page are roff, as in orvane-cli.1.in, where the generator sets them;
// @PROJECT_VERSION@ there stands for the version.

std::string Option::usage_spelling() const {
    // The braces make a string of the two characters, '-' and 'o' giving "-o"; with parentheses
    // the first would be taken as a count and the second repeated that often. Without a short form
    // the long name is used, as in "--timeout".
    return short_name != '\0' ? std::string{'-', short_name} : "--" + std::string(name);
}

// The extern declaration in the header gives this const object external linkage; without it the
// object would be private to this file. The line breaks of the raw string are part of the text,
// and its lines start at the left edge because roff knows a request such as .I only there.
const Option help_option{
    "help", 'h', "", "show this help and exit",
    R"roff(Show the help of the program, or of the command it follows, on standard output and exit
with status 0.)roff"};

namespace {

constexpr Option version_option{
    "version", '\0', "", "show the version and exit",
    R"roff(Show "orvane-cli @PROJECT_VERSION@" and exit with status 0.)roff"};

// The entries are copies, but their string views still point at the same literals.
const std::array program_options{help_option, version_option};

}  // namespace

// The empty name marks the program itself. Unlike in the commands' tables, the operands text is a
// usage pattern and not one word per operand, so it gives no operand count.
const CommandTable program_table{
    "",
    "COMMAND [OPTION]... [OPERAND]...",
    "",
    "Read Japanese electronic official documents without the window.\n",
    program_options,
    "Run 'orvane-cli COMMAND --help' for the options of one command; see orvane-cli(1).\n"};

// One definition serves every command that takes a password; run_export also looks the value up by
// the name given here. Adjacent literals are joined with nothing between them, which is why the
// first part of the help text ends in a blank.
const Option password_file_option{
    "password-file", '\0', "FILE",
    "the password of an encrypted archive: FILE's first line (without this option it is asked "
    "for when standard input is a terminal)",
    R"roff(The password of an encrypted archive: the first line of
.I FILE
without its line end; without this option it is asked for when standard input is a
terminal (see DESCRIPTION).)roff"};

namespace {

// The same backslash is written in two ways: doubled in the ordinary literal of the help text, and
// as \e in the raw manual text, where roff would read a bare one as the start of an escape. By the
// rule described, a stray byte E9 in a name becomes the escape with the digits dce9.
const std::array list_options{
    Option{"json", '\0', "",
           "print a JSON array of objects with the keys \"display\", \"path\" and \"stylesheet\" "
           "(null when none); a byte of a name that is not UTF-8 is written as the escape \\udcXX",
           R"roff(Print a JSON array of objects with the keys
.BR display ", " path " and " stylesheet
(null when there is none), with the escapes above. A byte of a name that is not part of
well-formed UTF-8 is
written as the lone surrogate escape
.BI \eudc XX
(XX its value in hexadecimal), as Python's "surrogateescape" error handler reads file
names, so every name can be turned back into its bytes.)roff"},
    password_file_option,
};

}  // namespace

// Two layers of escaping meet in the description: four backslashes in the source print as two,
// which is what a single backslash in a name turns into. As a tab inside a field is written as
// backslash and t, an output line can be split at its tabs into exactly three fields.
const CommandTable list_table{
    "list",
    "SOURCE",
    "list the XML files of a folder or ZIP archive",
    "List the XML files of a folder or of a ZIP archive, as the window lists them.\n"
    "SOURCE is a folder, or a regular file read as a ZIP archive (whatever its name); "
    "ZIP archives inside that archive are extracted beside themselves (up to 4 levels "
    "deep) and listed too. Members written under another name, and archives inside left "
    "unextracted, are named on stderr. Each file gives one line of three tab-separated fields: the "
    "list's text, the "
    "path relative to SOURCE and the stylesheet path (relative to SOURCE where it "
    "lies below it, otherwise absolute; empty when there is none). Inside a field a "
    "backslash is written \\\\ and every control character as JSON writes it (\\t, "
    "\\n, \\r, \\u001b ...).\n",
    list_options,
    "Progress goes to stderr on a terminal: one updating line.\n"
    "Exit status: 0 files listed, 1 no XML file found, 2 bad usage or an error (a "
    "missing or wrong password among them), 130 interrupted (the extracted archive is "
    "removed).\n"};

namespace {

// The delimiter of the raw strings matters: the manual text of --output contains a closing
// parenthesis followed by a quote, which would end a string opened without one. Option has no
// field for a default, so the 120 seconds are words only and must match what the code that reads
// --timeout uses. An empty value text, as in --no-xslt, makes takes_value() false.
const std::array render_options{
    Option{"output", 'o', "OUT", "write the page to OUT instead of standard output",
           R"roff(Write the page to
.I OUT
(created or replaced) instead of standard output; an
.I OUT
of "\-" is standard output. A regular file that cannot be written whole (a full disk) is
removed, and the message ends in "(the incomplete file was removed)".)roff"},
    Option{"root", '\0', "DIR",
           "the package's folder: the stylesheet and everything it reads must lie inside it "
           "(default: FILE's folder)",
           R"roff(The package's folder, by default the folder that holds
.IR FILE .
The stylesheet and every file the transformation reads (imports, includes,
document(), external entities, the external DTD subset) must be a regular file whose
real path, symbolic links resolved, lies inside
.IR DIR ;
a stylesheet outside it counts as missing, an import or include outside it makes the
text tree, document() of a file outside it gives an empty node-set and an entity outside it
is left out. Nothing is ever read from the network.)roff"},
    Option{"no-xslt", '\0', "", "take the route of a build without XSLT (text tree or error page)",
           R"roff(Take the route of a build without XSLT: the text tree, or the error page.)roff"},
    Option{"timeout", '\0', "SECONDS", "stop after SECONDS (default: 120) without a page",
           R"roff(Stop after
.I SECONDS
(default 120, fractions allowed) without a page: the exit status is 1, the message says so and
.I OUT
is removed. The page is made in a worker process under this limit, with its address space
capped at half the physical memory, so a stylesheet of exponential templates, an output
flood or a document of 100,000 attributes on one element ends in time.)roff"},
};

}  // namespace

// A "\n" ends a paragraph, not a source line: the epilogue is three paragraphs, on the kinds of
// FILE, on the worker process and on the exit status.
const CommandTable render_table{
    "render",
    "FILE",
    "print the preview page of one XML file",
    "Print the page the preview opens for one XML file (UTF-8): the stylesheet's "
    "result, or the text tree, each with the print button, or the error page.\n",
    render_options,
    "FILE must be a regular file or a folder (symbolic links followed; a folder gets "
    "the error page); a FIFO, device or socket is refused.\n"
    "The page is made in a worker process under the time limit, with an address space "
    "of at most half the physical memory. When FILE's stylesheet is found but cannot "
    "be applied, the text tree begins with a notice of why, and the reason goes to "
    "standard error too.\n"
    "Exit status: 0 a page was produced (the error page included), 1 no page within "
    "the time or the memory, 2 bad usage, a missing FILE or a page that could not be "
    "written.\n"};

namespace {

// An array even for one option, because the table keeps a span, which needs storage that lasts as
// long as the table.
const std::array extract_options{password_file_option};

}  // namespace

const CommandTable extract_table{
    "extract",
    "ARCHIVE DIR",
    "extract a ZIP archive into a new or empty folder",
    "Extract every member of a ZIP archive into DIR with the window's engine and "
    "rules, and the ZIP archives inside it into a folder beside each (up to 4 levels "
    "deep). Members written under another name, and archives inside left unextracted, "
    "are named on stderr. DIR is created (its parent must exist); an existing DIR must be an empty "
    "directory. On failure DIR is removed again if this command created it, or "
    "emptied back; so it is when the command is interrupted. Progress goes to stderr "
    "on a terminal: one updating line.\n",
    extract_options,
    "Exit status: 0 extracted, 1 the extraction failed, 2 bad usage, a missing "
    "ARCHIVE, a missing or wrong password or a DIR that is not an empty directory, "
    "130 interrupted.\n"};

namespace {

// read_options looks these up by long name, so renaming "pdf", "browser", "jobs" or "timeout" must
// be done in both places; the range 1 to 256 likewise repeats most_jobs. The memory cap described
// is the smaller of two shares: on a machine with 16 GiB, one job gets half, 8 GiB, while four
// jobs get 16 / 4 = 4 GiB each.
const std::array export_options{
    Option{"pdf", '\0', "", "also print NAME.pdf (A4) through a headless Chromium-family browser",
           R"roff(Also print
.I NAME.pdf
from each page through a headless Chromium-family browser: A4, backgrounds printed, no
header or footer; the print button stays out of the PDF. The browser gets no network: every
request goes to a proxy on 127.0.0.1 port 9 where nothing listens, loopback included, and no
host name is resolved. The exported page itself is not
changed: the browser prints a temporary copy beside it, which is removed afterwards. Each
worker keeps one browser for all its documents and prints them, one after another in one
tab, over the browser's DevTools pipe
.RB ( \-\-remote\-debugging\-pipe ;
no network port is opened). A document that takes longer than the time limit is reported and
its tab closed; a browser that dies, or does not answer that either, is stopped with
everything it started and started again for the documents after it. A browser that never
answers on the pipe prints each document in a run of its own, and the command says so once
("the browser does not answer on its DevTools pipe (\-\-remote\-debugging\-pipe); each PDF is
printed by a browser run of its own"). This holds on Windows too, with Chrome or Edge.
Each browser uses a fresh profile of its own in
the temporary directory and runs with
.BR \-\-no\-sandbox
only when the command runs as root (never on Windows, where an administrator's browser
keeps its sandbox).)roff"},
    Option{"browser", '\0', "PATH",
           "the browser to print with (default: $ORVANE_BROWSER, else chromium, "
           "chromium-browser, google-chrome or msedge on PATH)",
           R"roff(The browser to print with. Without it the environment variable
.B ORVANE_BROWSER
is used, else the first of
.BR chromium ", " chromium\-browser ", " google\-chrome " and " msedge
found on
.BR PATH ;
on Windows the first of
.BR chrome ", " msedge " and " chromium
(".exe" added) on
.BR PATH ,
then Chrome, Edge and Chromium where they install themselves (in Program Files, Program
Files (x86) and the user's local application data).
A value without "/" (on Windows also "\e") is looked up on
.BR PATH .
When no browser is found the command fails before anything is written.)roff"},
    Option{"jobs", 'j', "N",
           "work on N documents at a time (default: one per processor), each with an address "
           "space of at most half the physical memory and 1/N of it",
           R"roff(Work on
.I N
documents at a time (1 to 256; default: the number of processors).)roff"},
    Option{"timeout", '\0', "SECONDS",
           "stop a document's page, and its browser run, after SECONDS each (default: 120) and "
           "report the document (--browser: with --pdf only)",
           R"roff(Stop a document's page, and its printing, that takes longer than
.I SECONDS
each (default 120) and report the document as failed; what was begun of its page is
removed. Each worker that makes pages has its address space capped at half the physical
memory, and at the physical memory divided by the number of workers when that is less, so
that all of them together never ask for more than the machine has.)roff"},
    password_file_option,
};

}  // namespace

// The statuses follow run_export: 1 for a source without XML files or for reported problems, 2 for
// an error that stops it, 130 when interrupted. By the renaming rule, a folder with form.xml and
// its own form.html yields the page as form.html and the original as form.package.html.
const CommandTable export_table{
    "export",
    "SOURCE OUTDIR",
    "export every document as an HTML page (and PDF)",
    "Export every document of a folder or ZIP archive as the page the preview opens.\n"
    "Every regular file of SOURCE is copied to the same place below OUTDIR, and "
    "beside each listed NAME.xml stands NAME.html. ZIP archives inside are also "
    "extracted into a folder named like the archive without \".zip\" (up to 4 levels "
    "deep) and exported too. OUTDIR/index.html lists every document. A file of SOURCE "
    "that has the name of a page, a PDF or the index is copied as NAME.package.EXT "
    "instead, and reported. OUTDIR is created; it must not exist yet or be an empty "
    "directory. Symbolic links are copied as the file they lead to only when that is "
    "a regular file inside SOURCE; other links and special files are skipped.\n",
    export_options,
    "Progress goes to stderr: one updating line on a terminal, else a line per "
    "document.\n"
    "Exit status: 0 everything exported, 1 some part failed or no XML file was found "
    "(the failures are named; the rest is exported), 2 bad usage or an error before "
    "anything was written (missing SOURCE, damaged archive, a missing or wrong "
    "password, OUTDIR not empty, no browser), 130 interrupted (running browsers are "
    "stopped; what was written stays).\n"};

// Pointers, so no table is copied. The count stands here and in the header: a fifth entry does not
// compile until both are raised, and raising them without an entry leaves a null pointer at the
// end.
const std::array<const CommandTable*, 4> command_tables{&list_table, &render_table, &extract_table,
                                                        &export_table};
