// orvane-cli list, render and extract, and the program's help and man page, run as the built
// program.
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <optional>

#include "cli_process.h"
#include "orvane_version.h"
#include "platform/native_path.h"
#include "preview/page_generation.h"
#include "preview/text_tree_page.h"
#include "tests/sources/zip_builder.h"
#include "platform/test_support.h"

using platform::test_support::send_signal;
using platform::test_support::Signal;
// Qt Test carries a row's values as QVariant, so the optional must be a declared metatype before
// addColumn and QFETCH can use it. The macro specialises a template of Qt's and therefore stands
// outside the anonymous namespace. An empty optional is a legal value: it marks the row that sends
// no signal.
Q_DECLARE_METATYPE(std::optional<Signal>)

namespace {

// 0x0800 is 1 << 11. zip_of() sets it on its members because the ZIP format takes a name as UTF-8
// only where this bit is set, and many names here are Japanese.
constexpr std::uint16_t utf8_name_flag = 0x0800;  // general-purpose bit 11

// Compared as a whole for a folder and for an archive alike, so the program's message must stay
// free of the source's name.
const QByteArray no_files_warning = "orvane-cli: list: no XML files found\n";

// Puts the text of the notice element into an h1, which a text tree page does not do, so a test
// can tell from "<h1>" whether the stylesheet ran. One test makes a failing copy by replacing
// select="notice"; if that attribute is reworded here, the replacement finds nothing and the copy
// works after all.
const QByteArray notice_stylesheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/"><html><head><title>t</title></head><body><h1><xsl:value-of select="notice"/></h1></body></html></xsl:template>
</xsl:stylesheet>
)";

// Builds a document that points to its stylesheet with a processing instruction. Both arguments
// are pasted in as they are, so they must already be valid there: a quote in href or a bare & in
// text would make the document malformed.
QByteArray notice(const QByteArray& href, const QByteArray& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet type=\"text/xsl\" "
           "href=\"" +
           href + "\"?>\n<notice>" + text + "</notice>\n";
}

// The size is passed along, so NUL bytes, as in a ZIP archive, do not cut the copy short.
std::string std_bytes(const QByteArray& data) {
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

// The page the program should print, made in this process by the generator itself. Comparing with
// it checks that the command passes the right choices and delivers every byte, not that the page
// is well designed. The file's own folder is passed as the root, which matches render without
// --root.
QByteArray page_for(const QString& path, bool xslt) {
    const std::string file = encode_native_path(path).toStdString();
    // folder_of(file) confines what the stylesheet may load. A test that passes --root needs
    // another expectation than this helper gives.
    const std::string page =
        generate_html_content(file, xslt, folder_of(file), PagePlace::Elsewhere);
    return QByteArray(page.data(), static_cast<qsizetype>(page.size()));
}

// The catalogue every listing test reads, as member name and content.
const std::vector<std::pair<std::string, QByteArray>> catalogue_files{
    {"notices/first.xml", notice("../common/notice.xsl", "一")},
    {"common/notice.xsl", notice_stylesheet},
    {"B.xml", notice("s.xsl", "B")},
    {"s.xsl", notice_stylesheet},
    {"plain.xml", "<plain/>"},
    {"deep/tab\tname.xml", "<a/>"},
    {"missing.xml", notice("gone.xsl", "m")},
    {"readme.txt", "not listed"},
};

const QByteArray catalogue_listing =
    "B.xml\tB.xml\ts.xsl\n"
    "first.xml\tnotices/first.xml\tnotices/../common/notice.xsl\n"
    "missing.xml （スタイルシートがありません）\tmissing.xml\t\n"
    "plain.xml （スタイルシートがありません）\tplain.xml\t\n"
    "tab⟨U+0009⟩name.xml （スタイルシートがありません）\tdeep/tab\\tname.xml\t\n";

// The options that a help text's option lines name, each as its spellings: "-o --output".
QSet<QString> listed_options(const QString& help) {
    // Matches an option line in either layout: two spaces, a short option and a comma, or six
    // spaces where there is no short one. Both put the long option in the same column.
    // MultilineOption lets ^ match at each line, not just at the start of the help.
    static const QRegularExpression line(QStringLiteral("^(?:  (-\\w), |      )(--[\\w-]+)"),
                                         QRegularExpression::MultilineOption);
    QSet<QString> options;
    for (const QRegularExpressionMatch& match : line.globalMatch(help)) {
        // Without a short option the first capture is empty and the joined text starts with a
        // space: " --no-xslt" is trimmed to "--no-xslt". With one, the result is a pair such as
        // "-o --output".
        options << (match.captured(1) + QLatin1Char(' ') + match.captured(2)).trimmed();
    }
    return options;
}

// The options a usage names in brackets, as it writes them: "-o", "--no-xslt".
QSet<QString> usage_options(const QString& usage) {
    // The option must follow the bracket directly, and the capture ends at the first character
    // that is neither a word character nor a hyphen. "[-o FILE]" gives "-o", without the name of
    // the value; a bracket around an operand gives nothing.
    static const QRegularExpression bracket(QStringLiteral("\\[(--?[\\w-]+)"));
    QSet<QString> options;
    for (const QRegularExpressionMatch& match : bracket.globalMatch(usage)) {
        options << match.captured(1);
    }
    return options;
}

// How a usage writes each option: its short form where it has one.
QSet<QString> usage_spellings(const QSet<QString>& options) {
    QSet<QString> spellings;
    for (const QString& option : options) {
        // Takes the text before the first space: "-o --output" becomes "-o", while "--no-xslt" has
        // no space and stays whole.
        spellings << option.section(QLatin1Char(' '), 0, 0);
    }
    return spellings;
}

// The lines of `text` from the one that starts with `start`, with the lines that go on with
// more of its brackets.
QString usage_from(const QString& text, const QString& start) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Stays empty when no line begins with `start`. usage_options() then finds no options, and the
    // comparison with the help's options, checked to be non-empty, fails.
    QString usage;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(start)) {
            usage = lines[i];
            // The inner loop moves the same index on, so each continuation line is read once. A
            // line belongs to the usage as long as it opens with a bracket after its indentation;
            // the first other line ends it.
            while (++i < lines.size() && lines[i].trimmed().startsWith(QLatin1Char('['))) {
                usage += QLatin1Char('\n') + lines[i];
            }
            // Only the first usage that matches counts. The index has also moved past its lines by
            // now.
            break;
        }
    }
    return usage;
}

// The built man page with its minus signs read as hyphens.
QString man_page() {
    QFile file(QStringLiteral(ORVANE_CLI_MANUAL));
    if (!file.open(QIODevice::ReadOnly)) {
        // A caller sees a file that cannot be opened as an empty page, and the test that compares
        // commands then reports the path it tried.
        return QString();
    }
    // The page's source writes a minus as \-, so "\-\-json" has to become "--json" before the
    // patterns for options can match it.
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// The man page's lines from the one that starts with `start` to the next section or
// subsection heading.
QStringList man_part(const QString& page, const QString& start) {
    const QStringList lines = page.split(QLatin1Char('\n'));
    // The heading itself is kept as the first entry: callers read a command's usage from it and
    // start looking for paragraphs after it. With no such heading the list is empty.
    QStringList part;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(start)) {
            part << lines[i];
            // ".S" covers both .SH and .SS, so a command's subsection ends at the next subsection
            // as well as at the next section. Testing for .SH alone would add the options of the
            // commands that follow.
            while (++i < lines.size() && !lines[i].startsWith(QLatin1String(".S"))) {
                part << lines[i];
            }
            break;
        }
    }
    return part;
}

// The options that tag a paragraph (.TP) of a man page's part, each as its spellings.
QSet<QString> man_options(const QStringList& part) {
    // An option may not follow a word character or a hyphen, so the "-cli" in "orvane-cli" is not
    // taken for one. It must begin with a lower-case letter after one or two hyphens, which leaves
    // out a number such as -1.
    static const QRegularExpression spelling(QStringLiteral("(?<![\\w-])--?[a-z][\\w-]*"));
    // Font changes must go before `spelling` is applied. In "\fB-o\fR" the letter B stands
    // directly before the hyphen, and the look-behind would reject the option.
    static const QRegularExpression font_change(QStringLiteral("\\\\f[RBIP]"));
    QSet<QString> options;
    // Starts at 1 because a tag is recognised by the .TP line before it, and entry 0 is the
    // heading.
    for (qsizetype i = 1; i < part.size(); ++i) {
        if (part[i - 1] == QLatin1String(".TP")) {
            QStringList spellings;
            const QString tag = QString(part[i]).remove(font_change);
            for (const QRegularExpressionMatch& match : spelling.globalMatch(tag)) {
                spellings << match.captured(0);
            }
            // The spellings are joined by a space to give the same form as listed_options(), "-o
            // --output", so the two sets compare directly. A tagged paragraph without an option
            // adds an empty string and makes the sets differ.
            options << spellings.join(QLatin1Char(' '));
        }
    }
    return options;
}

// The options that the man page's synopsis gives the command.
QSet<QString> man_synopsis_options(const QString& page, const QString& command) {
    // Walks through the synopsis with one flag: a line that names the program starts the synopsis
    // of some command, and the option lines after it count only while that command is the one
    // asked for.
    const QStringList synopsis = man_part(page, QStringLiteral(".SH SYNOPSIS"));
    QSet<QString> options;
    bool in_command = false;
    for (const QString& line : synopsis) {
        if (line.startsWith(QLatin1String(".B orvane-cli"))) {
            // Assigned on every program line, so the line of the next command turns the flag off
            // again. The whole line is compared, so no command matches by being the beginning of
            // another's name.
            in_command = line == QLatin1String(".B orvane-cli ") + command;
        } else if (in_command && line.startsWith(QLatin1String(".RB [ "))) {
            // mid(6) drops the six characters ".RB [ ", and the section ends at the next space:
            // ".RB [ --json ]" gives "--json". What is left is the spelling a usage writes, to be
            // compared with usage_spellings().
            options << line.mid(6).section(QLatin1Char(' '), 0, 0);
        }
    }
    return options;
}
}  // namespace

// Tests the built program from outside: each test writes its input below scratch_, runs the
// program as a process of its own, and checks the exit code, both output streams and the files it
// left. A slot named like a test with _data appended fills the table of rows for it. Qt Test calls
// init() before and cleanup() after each row, so no row sees another's files. The helpers stand
// outside the private slots, or Qt Test would run those it can call as tests.
class CliCommandsTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;

    // Takes relative names only: QTemporaryDir::filePath() gives an empty string for an absolute
    // one, which is why a path such as /dev/full is used without this helper.
    QString path(const QString& relative) const { return scratch_.filePath(relative); }

    // Makes the parent folders too, so a test can write "src/sub/a.xml" straight away. QVERIFY
    // returns from this helper alone: a failure is recorded, but the calling test runs on to its
    // own checks.
    void write(const QString& relative, const QByteArray& content) const {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).absolutePath()));
        write_bytes(path(relative), std_bytes(content));
    }

    // Starts orvane-cli with `arguments` on a terminal of its own, which script(1) gives it; its
    // stdout goes nowhere, and what it writes to the terminal is `script`'s output.
    void start_on_a_terminal(QProcess& script, const QStringList& arguments) const {
        QProcessEnvironment environment = environment_with_temp(private_temp());
        // The program's path goes in by a variable that the shell expands inside double quotes, so
        // a space in it needs no further quoting.
        environment.insert("ORVANE", QStringLiteral(ORVANE_CLI));
        script.setProcessEnvironment(environment);
        QStringList quoted;
        for (const QString& argument : arguments) {
            // Single quotes keep the shell from reading anything in an argument, such as a space
            // or a $. An argument must therefore hold no single quote itself.
            quoted << "'" + argument + "'";
        }
        // -q drops script's own start and end messages, -e makes script end with the exit code of
        // the command, which the callers check, and -c gives the command to run. The final
        // /dev/null is the file for the record of the session. The caller has to wait for the
        // process.
        script.start("/usr/bin/script",
                     {"-qec", "\"$ORVANE\" " + quoted.join(' ') + " >/dev/null", "/dev/null"});
    }

    QString private_temp() const {
        // Each call makes another directory, so a test that looks into it after the run must keep
        // the returned path. It starts empty, and whatever is found there later came from the run
        // or from the test itself.
        const QString directory =
            path(QStringLiteral("tmp-%1").arg(QRandomGenerator::global()->generate()));
        QDir().mkpath(directory);
        return directory;
    }

    // Packs the members in the order given. Names and contents are taken as bytes, and an archive
    // can itself be the content of a member.
    static std::string zip_of(const std::vector<std::pair<std::string, QByteArray>>& files) {
        std::vector<BuiltMember> members;
        for (const auto& [name, content] : files) {
            members.push_back(BuiltMember(name, std_bytes(content), 8).with_flags(utf8_name_flag));
        }
        return build_zip(members);
    }

    // The first member is whole and the second records a checksum that its content does not have.
    // Reading the archive's directory succeeds, and the fault shows once the contents are checked,
    // when files may already have been written that must go again.
    static std::string damaged_zip() {
        return build_zip({BuiltMember("a.xml", "<a/>", 8),
                          BuiltMember("b.xml", "<b/>", 8).with_recorded_crc(0x12345678)});
    }

private slots:
    void init() { QVERIFY(scratch_.isValid()); }
    void cleanup() {
        // By bytes: some names here are not UTF-8, which QDir cannot name.
        const std::filesystem::path scratch = encode_native_path(scratch_.path()).toStdString();
        // scratch_ lives as long as the whole class and its path does not change, so the folder
        // has to be made again for the next row; init() checks it but does not create it. These
        // overloads throw when they fail, so leftovers cannot slip through to another row.
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directory(scratch);
    }

    void help_and_version_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("starts_with");
        // The version is joined in at compile time, with the line end, so the text must match the
        // build under test exactly.
        QTest::newRow("version") << QStringList{"--version"}
                                 << QByteArray("orvane-cli " ORVANE_VERSION "\n");
        QTest::newRow("help") << QStringList{"--help"} << QByteArray("Usage: orvane-cli COMMAND");
        QTest::newRow("short help") << QStringList{"-h"} << QByteArray("Usage: orvane-cli COMMAND");
        for (const char* command : {"list", "render", "extract", "export"}) {
            QTest::addRow("%s --help", command) << QStringList{command, "--help"}
                                                << "Usage: orvane-cli " + QByteArray(command) + " ";
            // A request for help counts even after an operand, and before the operands are judged:
            // "extract x" alone is a usage error, since extract needs two, but "extract x -h" must
            // print the help and succeed. The operand x need not exist.
            QTest::addRow("%s -h after an operand", command)
                << QStringList{command, "x", "-h"}
                << "Usage: orvane-cli " + QByteArray(command) + " ";
        }
    }
    void help_and_version() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, starts_with);
        const CliRun run = run_cli(arguments);
        QCOMPARE(run.exit_code, 0);
        QVERIFY2(run.out.startsWith(starts_with), run.out.constData());
        QCOMPARE(run.err, QByteArray());
        // For --version the row's text is the whole output, so nothing may follow it. For a help
        // text the row holds just its beginning.
        if (arguments == QStringList{"--version"}) {
            QCOMPARE(run.out, starts_with);
        }
    }

    // The program's help, each command's help and the man page, all made from the command
    // tables, name the same options.
    void help_and_man_page_name_the_same_options_data() {
        QTest::addColumn<QString>("command");
        for (const char* command : {"list", "render", "extract", "export"}) {
            QTest::newRow(command) << QString::fromLatin1(command);
        }
    }
    void help_and_man_page_name_the_same_options() {
        QFETCH(QString, command);
        const QString page = man_page();
        // An empty page would make the later comparisons fail with a confusing list of options;
        // this names the file instead.
        QVERIFY2(!page.isEmpty(), ORVANE_CLI_MANUAL);
        const CliRun program = run_cli({"--help"});
        const CliRun run = run_cli({command, "--help"});
        QCOMPARE(run.exit_code, 0);
        const QString help = QString::fromUtf8(run.out);
        QSet<QString> options = listed_options(help);
        // A command's help lists -h --help, but neither its usage nor its part of the man page
        // does, so it is taken out before the comparisons. remove() is false when the entry was
        // not there, so this line also checks that the help names it.
        QVERIFY2(options.remove(QStringLiteral("-h --help")), run.out.constData());
        // Two empty sets are equal. Without this check, a change of layout that keeps every
        // pattern from matching would let the whole test pass.
        QVERIFY(!options.isEmpty());
        // The space after the command's name keeps the heading of a command whose name merely
        // begins the same from matching. This comparison uses both spellings, "-o --output"; the
        // ones below use the short form where there is one.
        QCOMPARE(man_options(man_part(page, QLatin1String(".SS ") + command + QLatin1Char(' '))),
                 options);
        const QSet<QString> spellings = usage_spellings(options);
        QCOMPARE(usage_options(usage_from(help, QLatin1String("Usage: orvane-cli ") + command)),
                 spellings);
        // The program's own help shows each command's usage indented by two spaces and without the
        // program's name, hence another start for the same search.
        QCOMPARE(usage_options(usage_from(QString::fromUtf8(program.out),
                                          QLatin1String("  ") + command + QLatin1Char(' '))),
                 spellings);
        QCOMPARE(man_synopsis_options(page, command), spellings);
        // The heading of the command's subsection carries a usage as well. value(0) gives an empty
        // string when the part was not found, where an index would stop the test program.
        QCOMPARE(usage_options(
                     man_part(page, QLatin1String(".SS ") + command + QLatin1Char(' ')).value(0)),
                 spellings);
    }
    void program_help_and_man_page_name_the_same_options() {
        const CliRun run = run_cli({"--help"});
        QCOMPARE(run.exit_code, 0);
        const QSet<QString> options = listed_options(QString::fromUtf8(run.out));
        QCOMPARE(options, QSet<QString>({"-h --help", "--version"}));
        // Here -h --help stays in the set: the man page's section on the program's own options
        // documents it, unlike the subsections of the commands.
        QCOMPARE(man_options(man_part(man_page(), QStringLiteral(".SH OPTIONS"))), options);
    }

    // The rows cover a missing command, unknown names, too few and too many operands, an option
    // without its value, and values outside their range. The operands name nothing that exists, so
    // the arguments have to be judged before any source is opened.
    void usage_errors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("unknown program option") << QStringList{"--frobnicate"};
        QTest::newRow("list without source") << QStringList{"list"};
        QTest::newRow("list with two sources") << QStringList{"list", "a", "b"};
        QTest::newRow("list unknown option") << QStringList{"list", "--nope", "a"};
        QTest::newRow("render without file") << QStringList{"render"};
        QTest::newRow("render -o without value") << QStringList{"render", "f.xml", "-o"};
        QTest::newRow("extract one operand") << QStringList{"extract", "a.zip"};
        QTest::newRow("export one operand") << QStringList{"export", "a"};
        // Zero is a number but not a possible count of jobs, so checking that the value can be
        // parsed is not enough.
        QTest::newRow("export zero jobs") << QStringList{"export", "a", "b", "--jobs", "0"};
        QTest::newRow("export jobs not a number") << QStringList{"export", "a", "b", "--jobs=four"};
        QTest::newRow("export negative timeout")
            << QStringList{"export", "a", "b", "--timeout", "-1"};
    }
    void usage_errors() {
        QFETCH(QStringList, arguments);
        const CliRun run = run_cli(arguments);
        QCOMPARE(run.exit_code, 2);
        QCOMPARE(run.out, QByteArray());
        // Exit code 2 is also what a missing source gives, so the code alone would not show that
        // the arguments were refused. The message must come from the program and point to --help.
        QVERIFY2(run.err.startsWith("orvane-cli: ") && run.err.contains("--help"),
                 run.err.constData());
    }

    void list_folder_as_tab_separated_lines() {
        for (const auto& [name, content] : catalogue_files) {
            write("src/" + QString::fromStdString(name), content);
        }
        const CliRun run = run_cli({"list", path("src")});
        // The complaints are compared first: if the listing goes wrong, the test's output then
        // shows what the program said about it.
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.out, catalogue_listing);
    }

    void list_archive_like_the_folder_and_leave_no_temporary_directory_data() {
        QTest::addColumn<QString>("archive_name");
        QTest::newRow("zip suffix") << "docs.zip";
        // The same bytes under a name without .zip: the source is recognised as an archive by its
        // content, not by its suffix.
        QTest::newRow("content decides without the suffix") << "docs.bin";
    }
    void list_archive_like_the_folder_and_leave_no_temporary_directory() {
        QFETCH(QString, archive_name);
        write(archive_name, QByteArray::fromStdString(zip_of(catalogue_files)));
        const QString temp = private_temp();
        // The listing must match the folder's byte for byte, so paths are given from the top of
        // the archive and show nothing of the directory it was extracted into.
        const CliRun run = run_cli({"list", path(archive_name)}, environment_with_temp(temp));
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.out, catalogue_listing);
        // Hidden has to be asked for: AllEntries alone leaves out names that begin with a dot, and
        // such a leftover would go unnoticed.
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void list_json_escapes_every_name() {
        // A quote and a backslash are the two printable characters that JSON requires to be
        // escaped. The listing must show both with a backslash before them, in the name and in the
        // path.
        write("src/sub/a\"q\\.xml", notice("../s.xsl", "q"));
        write("src/s.xsl", notice_stylesheet);
        // A Latin-1 name: its byte 0xFF is not UTF-8.
        const QByteArray latin1_name = encode_native_path(path("src/")) + "\xff.xml";
        // Written with the standard library, which passes the name's bytes on unchanged. QString
        // holds UTF-16 and could not carry the lone byte 0xFF to the file system.
        std::ofstream(
            std::string(latin1_name.constData(), static_cast<std::size_t>(latin1_name.size())))
            << "<x/>";
        // Named through a link to SOURCE, a stylesheet inside it is not below SOURCE's path and
        // is shown absolute; one beside SOURCE counts as missing.
        QVERIFY(QFile::link(path("src"), path("alias")));
        // The href reaches src/o.xsl by way of the link "alias". It is the same file, but its path
        // does not begin with the path of SOURCE, so it cannot be shown relative to it.
        write("src/sub/outside.xml", notice(encode_native_path(path("alias/o.xsl")), "o"));
        write("src/o.xsl", notice_stylesheet);
        // From src/sub this leads to other/o.xsl next to src. The file exists and would still be
        // refused, so the entry has a null stylesheet and the mark for a missing one.
        write("src/sub/beyond.xml", notice("../../other/o.xsl", "o"));
        write("other/o.xsl", notice_stylesheet);
        const CliRun run = run_cli({"list", "--json", path("src")});
        QCOMPARE(run.exit_code, 0);
        const QByteArray outside = encode_native_path(path("alias/o.xsl"));
        QCOMPARE(
            run.out,
            "[\n"
            "  {\"display\": \"a\\\"q\\\\.xml\", \"path\": \"sub/a\\\"q\\\\.xml\", "
            "\"stylesheet\": \"sub/../s.xsl\"},\n"
            "  {\"display\": \"beyond.xml （スタイルシートがありません）\", \"path\": "
            "\"sub/beyond.xml\", "
            "\"stylesheet\": null},\n"
            "  {\"display\": \"outside.xml\", \"path\": \"sub/outside.xml\", \"stylesheet\": \"" +
                outside +
                "\"},\n"
                "  {\"display\": \"\\udcff.xml （スタイルシートがありません）\", \"path\": "
                "\"\\udcff.xml\", "
                "\"stylesheet\": null}\n"
                "]\n");
    }

    void list_without_xml_files_warns_data() {
        QTest::addColumn<bool>("as_archive");
        QTest::newRow("folder") << false;
        QTest::newRow("archive") << true;
    }
    void list_without_xml_files_warns() {
        QFETCH(bool, as_archive);
        write("src/readme.txt", "text");
        // The listing must look at what an entry is, not just at its name: this folder ends in
        // .xml and would otherwise be listed as a document.
        write("src/x.xml/inside.txt", "a folder named x.xml is no XML file");
        if (as_archive) {
            write("src.zip", QByteArray::fromStdString(zip_of({{"readme.txt", "text"}})));
        }
        const CliRun run = run_cli({"list", path(as_archive ? "src.zip" : "src")});
        // Finding nothing is told apart from failing: the code is 1 and the source was readable,
        // while a source that cannot be read gives 2.
        QCOMPARE(run.exit_code, 1);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, no_files_warning);
    }

    void list_errors_data() {
        QTest::addColumn<QByteArray>("content");  // empty: nothing at the path
        QTest::newRow("missing source") << QByteArray();
        QTest::newRow("not a ZIP archive") << QByteArray("just text, no archive");
        QTest::newRow("CRC mismatch on the second member")
            << QByteArray::fromStdString(damaged_zip());
    }
    void list_errors() {
        QFETCH(QByteArray, content);
        // An empty content stands for a missing source. An empty file would be another case, and
        // no row tests it.
        if (!content.isEmpty()) {
            write("source.zip", content);
        }
        const QString temp = private_temp();
        const CliRun run = run_cli({"list", path("source.zip")}, environment_with_temp(temp));
        QCOMPARE(run.exit_code, 2);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.startsWith("orvane-cli: list: ") && run.err.contains("source.zip"),
                 run.err.constData());
        // The damaged archive matters most here: its extraction begins before the fault is found,
        // and what was written must be gone although the command failed.
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Without the system temporary directory an archive cannot be extracted: one line says so,
    // and nothing is created in the folder's place.
    void list_of_an_archive_without_a_temporary_directory() {
        write("source.zip", QByteArray::fromStdString(zip_of({{"a.xml", "<a/>"}})));
        // The path is only named, not created. The run must neither create it nor extract
        // somewhere else.
        const QString missing = path(QStringLiteral("missing-tmp"));
        const CliRun run = run_cli({"list", path("source.zip")}, environment_with_temp(missing));
        QCOMPARE(run.exit_code, 2);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, QByteArray("orvane-cli: list: cannot create a temporary directory: "
                                     "システムの一時フォルダが見つかりません\n"));
        QVERIFY(!QFileInfo::exists(missing));
    }

    void render_prints_the_preview_page_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("no_xslt");
        QTest::addColumn<QByteArray>("err");  // after "orvane-cli: render: FILE: "
        QTest::newRow("stylesheet") << "doc/notice.xml" << false << QByteArray();
        QTest::newRow("stylesheet, --no-xslt") << "doc/notice.xml" << true << QByteArray();
        QTest::newRow("text tree") << "doc/plain.xml" << false << QByteArray();
        QTest::newRow("error page") << "doc/broken.xml" << false << QByteArray();
        QTest::newRow("a folder gets the error page") << "doc" << false << QByteArray();
        // The expected text ends with the XSLT library's own message, so the row depends on its
        // wording. The program adds which stylesheet failed and what is shown in its place.
        QTest::newRow("stylesheet that cannot be applied")
            << "doc/failing.xml" << false
            << QByteArray(
                   "the stylesheet failing.xsl could not be applied, the text tree is "
                   "shown: xmlXPathCompOpEval: function nope not found\n");
        QTest::newRow("stylesheet that cannot be applied, --no-xslt")
            << "doc/failing.xml" << true << QByteArray();
    }
    void render_prints_the_preview_page() {
        QFETCH(QString, file);
        QFETCH(bool, no_xslt);
        QFETCH(QByteArray, err);
        write("doc/notice.xml", notice("notice.xsl", "お知らせ"));
        write("doc/notice.xsl", notice_stylesheet);
        write("doc/plain.xml", "<a><b>x</b></a>");
        write("doc/broken.xml", "<a><b>x</a>");
        write("doc/failing.xml", notice("failing.xsl", "お知らせ"));
        // nope() is a function that XPath does not know. The stylesheet is still well-formed XML,
        // so it can be read and fails in use, which is the case the fallback to the text tree is
        // for.
        write("doc/failing.xsl",
              QByteArray(notice_stylesheet).replace("select=\"notice\"", "select=\"nope()\""));
        QStringList arguments{"render", path(file)};
        if (no_xslt) {
            arguments << "--no-xslt";
        }
        const CliRun run = run_cli(arguments);
        // Zero in every row, even for broken XML, a folder and a failing stylesheet: the preview
        // page then explains the problem, and printing that page is what the command was asked to
        // do.
        QCOMPARE(run.exit_code, 0);
        // A build without XSLT does not try the stylesheet and so has nothing to complain about;
        // stderr must be empty there, even in the row that expects a message.
        QCOMPARE(run.err, err.isEmpty() || !ORVANE_XSLT_AVAILABLE
                              ? QByteArray()
                              : "orvane-cli: render: " + path(file).toUtf8() + ": " + err);
        // The expected page is made with the same choice the program should take: the stylesheet
        // applies when the build supports it and --no-xslt is absent.
        QCOMPARE(run.out, page_for(path(file), ORVANE_XSLT_AVAILABLE && !no_xslt));
    }

    // --root names the package: the stylesheet and all it reads must lie inside it.
    void render_keeps_its_loads_inside_the_root_data() {
        QTest::addColumn<QStringList>("root");  // empty: the default
        QTest::addColumn<bool>("transformed");
        // The document lies in pkg/notices and its stylesheet in pkg/common, so the default root,
        // the document's folder, shuts the stylesheet out. That is not an error: the text tree is
        // shown.
        QTest::newRow("default root is the file's folder") << QStringList() << false;
        QTest::newRow("--root the package") << QStringList{"--root", "pkg"} << true;
        QTest::newRow("--root=the package") << QStringList{"--root=pkg"} << true;
        QTest::newRow("--root another folder") << QStringList{"--root", "other"} << false;
        QTest::newRow("--root that does not exist") << QStringList{"--root", "missing"} << false;
    }
    void render_keeps_its_loads_inside_the_root() {
        QFETCH(QStringList, root);
        QFETCH(bool, transformed);
        write("pkg/notices/n.xml", notice("../common/notice.xsl", "お知らせ"));
        write("pkg/common/notice.xsl", notice_stylesheet);
        write("other/x", "");
        QStringList arguments{"render", path("pkg/notices/n.xml")};
        // The rows cannot know the scratch folder's path, so it is put in here. "pkg" becomes the
        // full path, "--root" holds no "=pkg" and stays, and "--root=pkg" becomes "--root=" with
        // the full path.
        for (const QString& argument : root) {
            arguments << (argument.startsWith("-")
                              ? QString(argument).replace("=pkg", "=" + path("pkg"))
                              : path(argument));
        }
        const CliRun run = run_cli(arguments);
        QCOMPARE(run.exit_code, 0);
        // The two checks are opposites. The transformed page has the text in an h1; the text tree
        // shows the element itself, its brackets escaped as &lt; and &gt;. Together they show that
        // one of the two pages was printed, not an error page or both.
        QCOMPARE(run.out.contains("<h1>お知らせ</h1>"), transformed && ORVANE_XSLT_AVAILABLE);
        QCOMPARE(run.out.contains("&lt;notice&gt;お知らせ&lt;/notice&gt;"),
                 !transformed || !ORVANE_XSLT_AVAILABLE);
    }

    void render_writes_the_page_to_a_file() {
        write("doc/notice.xml", notice("notice.xsl", "お知らせ"));
        write("doc/notice.xsl", notice_stylesheet);
        // The file exists beforehand, so the test also covers replacement. The whole content is
        // compared below, and any rest of the older page would show.
        write("old.html", "an older page, longer than nothing at all, to be replaced");
        const CliRun run = run_cli({"render", path("doc/notice.xml"), "-o", path("old.html")});
        QCOMPARE(run.exit_code, 0);
        // With -o the page goes to the file alone; a script that reads standard output must get
        // nothing.
        QCOMPARE(run.out, QByteArray());
        QFile written(path("old.html"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), page_for(path("doc/notice.xml"), ORVANE_XSLT_AVAILABLE));
    }

    // The text tree goes out while the file is parsed: a document that fails after megabytes
    // of it gives the error page alone, on standard output (spooled meanwhile in a temporary
    // folder that is gone afterwards) and in a file.
    void render_late_failure_gives_the_error_page_alone_data() {
        QTest::addColumn<bool>("to_file");
        QTest::newRow("standard output") << false;
        QTest::newRow("-o") << true;
    }
    void render_late_failure_gives_the_error_page_alone() {
        QFETCH(bool, to_file);
        // Each piece is 9 bytes long, so about 2.7 MB of good input comes before the wrong end
        // tag. By then much of the page has been made, and none of it may be seen.
        write("late.xml", "<r>" + QByteArray("<i>x</i>\n").repeated(300'000) + "</wrong>");
        // Written in both rows, so the file can be opened below whatever the row. With -o its old
        // content must give way to the error page.
        write("out.html", "an older page");
        const QString temp = private_temp();
        QStringList arguments{"render", path("late.xml")};
        if (to_file) {
            arguments << "-o" << path("out.html");
        }
        const CliRun run = run_cli(arguments, environment_with_temp(temp));
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.err, QByteArray());
        const QByteArray error_page =
            QByteArray::fromStdString(::error_page("mismatched tag: line 300001, column 2"));
        QFile written(path("out.html"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(to_file ? written.readAll() : run.out, error_page);
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // A page of megabytes leaves in many pieces, written while the next ones are made.
    void render_writes_a_large_page_whole_data() {
        QTest::addColumn<bool>("to_file");
        QTest::newRow("standard output") << false;
        QTest::newRow("-o") << true;
    }
    void render_writes_a_large_page_whole() {
        QFETCH(bool, to_file);
        // One line is 23 bytes, which makes a document of about 6.9 MB. The quotes and the &amp;
        // in it also have to come out right across the borders between pieces.
        write("large.xml",
              "<r>" + QByteArray("<i n=\"1\">x &amp; y</i>\n").repeated(300'000) + "</r>");
        QStringList arguments{"render", path("large.xml")};
        if (to_file) {
            arguments << "-o" << path("large.html");
        }
        const CliRun run = run_cli(arguments);
        QCOMPARE(run.exit_code, 0);
        QFile written(path("large.html"));
        // If the file cannot be opened, standard output takes its place. With -o that is empty, so
        // the check of the size fails rather than the test passing on nothing.
        const QByteArray page =
            to_file && written.open(QIODevice::ReadOnly) ? written.readAll() : run.out;
        // Makes sure that the page really is large: a small one would fit into one piece and prove
        // nothing about the rest.
        QVERIFY(page.size() > 10'000'000);
        QVERIFY(page == page_for(path("large.xml"), ORVANE_XSLT_AVAILABLE));
    }

    // A stylesheet that would run for hours or flood gigabytes gives no page after the time
    // limit, and leaves no output file and no worker behind.
    void render_stops_at_its_time_limit_data() {
        QTest::addColumn<QByteArray>("templates");
        // While n is above 0 the template calls itself twice with n - 1, so the calls double with
        // each level. From n = 60 that makes 2^60 calls, about 10^18, at the lowest level. The
        // nesting is only some 60 levels deep, so a limit on depth would not end it; the time
        // limit has to.
        const QByteArray twice =
            R"(<xsl:template name="t"><xsl:param name="n"/><xsl:if test="$n &gt; 0"><p>flood</p>)"
            R"(<xsl:call-template name="t"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>)"
            R"(<xsl:call-template name="t"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>)"
            R"(</xsl:if></xsl:template>)";
        // The paragraph is cut from a copy of the template, which leaves work without output. This
        // row shows that the limit also holds while nothing is being written; the next one has
        // output growing at every level.
        QTest::newRow("600 bytes of exponential templates")
            << R"(<xsl:template match="/"><xsl:call-template name="t"><xsl:with-param name="n" select="60"/></xsl:call-template></xsl:template>)" +
                   QByteArray(twice).replace("<p>flood</p>", "");
        QTest::newRow("output flood")
            << R"(<xsl:template match="/"><html><body><xsl:call-template name="t"><xsl:with-param name="n" select="60"/></xsl:call-template></body></html></xsl:template>)" +
                   twice;
    }
    void render_stops_at_its_time_limit() {
        QFETCH(QByteArray, templates);
        // Without XSLT the document would simply be shown as a text tree and finish in time, so
        // there would be nothing to stop.
        if (!ORVANE_XSLT_AVAILABLE) {
            QSKIP("the endless work is a stylesheet's");
        }
        write(
            "endless.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
                templates + "</xsl:stylesheet>");
        write("doc.xml", "<?xml-stylesheet type=\"text/xsl\" href=\"endless.xsl\"?><r/>");
        const CliRun run =
            run_cli({"render", path("doc.xml"), "-o", path("doc.html"), "--timeout", "1"});
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(
            run.err.contains(
                "doc.xml: no page: stopped: it took longer than the time limit of 1 s (--timeout)"),
            run.err.constData());
        // Checked although the run was stopped by the program itself: a file left here would look
        // like a finished page.
        QVERIFY(!QFileInfo::exists(path("doc.html")));
    }

    // A write cut short (a full disk, here a file size limit of 1 MB or the full device)
    // leaves no partial page that would look whole, and the message says it is gone. A
    // device written to stays.
    void render_removes_a_page_it_could_not_write_whole_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("existed");
        QTest::addColumn<QByteArray>("message");
        // The rows hold full paths made once, before the first row runs. They stay right because
        // cleanup() makes the scratch folder again under the same path.
        QTest::newRow("new file over the limit")
            << path("large.html") << false
            << QByteArray("large.html: File too large (the incomplete file was removed)\n");
        QTest::newRow("replaced file over the limit")
            << path("large.html") << true
            << QByteArray("large.html: File too large (the incomplete file was removed)\n");
        QTest::newRow("full device") << QStringLiteral("/dev/full") << true
                                     << QByteArray(": /dev/full: No space left on device\n");
    }
    void render_removes_a_page_it_could_not_write_whole() {
        QFETCH(QString, output);
        QFETCH(bool, existed);
        QFETCH(QByteArray, message);
        // Written before the limit is lowered: at about 6.9 MB this document is itself larger than
        // the limit of 1 << 20 bytes and could not be written under it.
        write("large.xml",
              "<r>" + QByteArray("<i n=\"1\">x &amp; y</i>\n").repeated(300'000) + "</r>");
        // /dev/full also counts as existing, but it must not be written to here, hence the second
        // condition. It lies outside the scratch folder.
        if (existed && output.startsWith(scratch_.path())) {
            write(QFileInfo(output).fileName(), "an earlier page");
        }
        // Declared outside the block so that the result outlives the limit object, which exists
        // just for this one run. The program runs as a child process, and a child inherits the
        // limit of its parent.
        CliRun run;
        {
            const platform::test_support::FileSizeLimit limit(1 << 20);
            QVERIFY(limit.lowered());
            run = run_cli({"render", path("large.xml"), "-o", output});
        }
        QCOMPARE(run.exit_code, 2);
        QVERIFY2(run.err.endsWith(message), run.err.constData());
        // The file must be gone even where an earlier page stood: that page was already
        // overwritten in part and cannot be kept. A device is no file of the command's making, so
        // it must still be there.
        if (output.startsWith(scratch_.path())) {
            QVERIFY(!QFileInfo::exists(output));
        } else {
            QVERIFY(QFileInfo(output).exists());
        }
    }

    void render_errors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("missing file") << QStringList{"render", "missing.xml"};
        QTest::newRow("output in a missing folder")
            << QStringList{"render", "plain.xml", "-o", "no/such/dir/x.html"};
        // Reading these could block for ever.
        QTest::newRow("named pipe") << QStringList{"render", "pipe.xml"};
        // /dev/zero has no end, so a command that began to read it would not come back. Such files
        // have to be refused by their kind, before reading.
        QTest::newRow("device") << QStringList{"render", "/dev/zero"};
        QTest::newRow("terminal") << QStringList{"render", "/dev/tty"};
    }
    void render_errors() {
        QFETCH(QStringList, arguments);
        write("plain.xml", "<a/>");
        // Nothing ever writes to this pipe. Opening it for reading in the ordinary way waits for a
        // writer, so the program has to look at what it is first.
        QVERIFY(platform::test_support::make_named_pipe(
            QFile::encodeName(path("pipe.xml")).toStdString()));
        // Runs in the scratch folder because the rows name their files relatively. The names that
        // begin with a slash are not affected by it.
        const CliRun run =
            run_cli(arguments, QProcessEnvironment::systemEnvironment(), scratch_.path());
        QCOMPARE(run.exit_code, 2);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.startsWith("orvane-cli: render: "), run.err.constData());
    }

    void extract_into_a_new_or_empty_folder_data() {
        QTest::addColumn<bool>("folder_exists");
        QTest::newRow("created") << false;
        QTest::newRow("given empty") << true;
    }
    void extract_into_a_new_or_empty_folder() {
        QFETCH(bool, folder_exists);
        // The member in a folder shows that parent folders are made, and its Japanese name that
        // names flagged as UTF-8 reach the file system unchanged.
        write("a.zip",
              QByteArray::fromStdString(zip_of({{"sub/通知.xml", "<a/>"}, {"b.txt", "bee"}})));
        // An empty folder is accepted as the target just as a missing one is; one that holds
        // anything is refused, as a later test shows.
        if (folder_exists) {
            QVERIFY(QDir().mkpath(path("out")));
        }
        const CliRun run = run_cli({"extract", path("a.zip"), path("out")});
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.err, QByteArray());
        QFile member(path("out/sub/通知.xml"));
        QVERIFY(member.open(QIODevice::ReadOnly));
        QCOMPARE(member.readAll(), QByteArray("<a/>"));
        QVERIFY(QFileInfo::exists(path("out/b.txt")));
    }

    // A download that wraps per-notice archives, beside a name too long for Linux: every
    // command extracts the archives inside, and says what it wrote under another name.
    void nested_archives_and_renamed_members_data() {
        QTest::addColumn<QString>("command");
        for (const char* command : {"list", "extract", "export"}) {
            QTest::newRow(command) << command;
        }
    }
    void nested_archives_and_renamed_members() {
        QFETCH(QString, command);
        // The character takes three bytes in UTF-8, so the name has 100 * 3 + 4 = 304 bytes, more
        // than the 255 that Linux file systems commonly allow.
        const QByteArray long_name = QString(100, QChar(0x7533)).toUtf8() + ".xml";
        // The longest name that fits and still ends in .xml: 83 * 3 + 4 = 253 bytes, while 84
        // characters would need 256. The name is cut between characters, so it stays valid UTF-8.
        const QByteArray short_name = QString(83, QChar(0x7533)).toUtf8() + ".xml";
        // Another character than in the outer name, so each message and each file can be traced to
        // the archive it came from.
        const QByteArray inner_long_name = QString(100, QChar(0x8ACB)).toUtf8() + ".xml";
        const QByteArray inner_short_name = QString(83, QChar(0x8ACB)).toUtf8() + ".xml";
        // Makes an archive of one document and its stylesheet, both called after `name`. The href
        // has no folder, so the stylesheet is found only if both are extracted side by side.
        const auto per_notice = [](const QByteArray& name) {
            return QByteArray::fromStdString(
                zip_of({{std_bytes(name + ".xml"), notice(name + ".xsl", name)},
                        {std_bytes(name + ".xsl"), notice_stylesheet}}));
        };
        const QByteArray with_long_name =
            QByteArray::fromStdString(zip_of({{std_bytes(inner_long_name), "<c/>"}}));
        write("wrapped.zip",
              QByteArray::fromStdString(zip_of({{"通知A.zip", per_notice("a")},
                                                {"通知B.zip", per_notice("b")},
                                                {"通知C.zip", with_long_name},
                                                {std_bytes(long_name), "<long/>"}})));
        QStringList arguments{command, path("wrapped.zip")};
        if (command != "list") {
            arguments << path("out");
        }
        const CliRun run = run_cli(arguments, environment_with_temp(private_temp()));
        QCOMPARE(run.exit_code, 0);
        const QByteArray prefix = "orvane-cli: " + command.toUtf8() + ": renamed ";
        // The outer archive's renamed member is reported first. An archive inside is extracted
        // into a folder named like it without ".zip", so 通知C.zip gives 通知C/, and its message names
        // that archive where the outer one says "the archive".
        const QByteArray renamed = prefix + short_name + ": the archive names it " + long_name +
                                   "\n" + prefix + "通知C/" + inner_short_name +
                                   ": 通知C.zip names it " + inner_long_name + "\n";
        if (command == "list") {
            QCOMPARE(run.err, renamed);
            QCOMPARE(run.out, "a.xml\t通知A/a.xml\t通知A/a.xsl\nb.xml\t通知B/b.xml\t通知B/b.xsl\n" +
                                  short_name + " （スタイルシートがありません）\t" + short_name +
                                  "\t\n" + inner_short_name +
                                  " （スタイルシートがありません）\t通知C/" + inner_short_name +
                                  "\t\n");
        } else if (command == "extract") {
            QCOMPARE(run.err, renamed);
            // The inner archives are expected next to their folders: extracting one does not
            // remove the file it came from.
            for (const char* written : {"通知A.zip", "通知A/a.xml", "通知A/a.xsl", "通知B.zip",
                                        "通知B/b.xml", "通知B/b.xsl", "通知C.zip"}) {
                QVERIFY2(QFileInfo::exists(path("out/") + written), written);
            }
            QFile member(path("out/" + QString::fromUtf8(short_name)));
            QVERIFY(member.open(QIODevice::ReadOnly));
            QCOMPARE(member.readAll(), QByteArray("<long/>"));
            QVERIFY(QFileInfo::exists(path("out/通知C/" + QString::fromUtf8(inner_short_name))));
        } else {
            // export also writes its progress and summary to stderr, so the messages can only be
            // looked for within it.
            QVERIFY2(run.err.contains(renamed), run.err.constData());
            for (const char* written : {"通知A.zip", "通知A/a.html", "通知B/b.html", "通知C.zip"}) {
                QVERIFY2(QFileInfo::exists(path("out/") + written), written);
            }
        }
    }

    // An archive inside that cannot be extracted stays a file and is named; an encrypted one
    // takes the password of the archive given.
    void archives_inside_left_or_decrypted_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QByteArray>("said");  // stderr
        // taken.zip would be extracted to the folder "taken", which another member of the same
        // archive already uses. Mixing the two could overwrite files, so the inner archive is left
        // as it is.
        const QByteArray taken =
            ": taken.zip: a file or folder named like the archive without \".zip\" is already "
            "there; ";
        const QByteArray other =
            ": other.zip: cannot extract the ZIP archive: it is encrypted "
            "with another password than the one given";
        // list and extract succeed although two inner archives stay closed, and they report
        // other.zip before taken.zip. export, in the row after these, reports them the other way
        // round and ends with 1. The texts are compared in order, so the order is part of what is
        // tested.
        for (const char* command : {"list", "extract"}) {
            const QByteArray prefix = "orvane-cli: " + QByteArray(command);
            QTest::newRow(command)
                << command << 0
                << prefix + other + "\n" + prefix + taken + "kept as a file, not extracted\n";
        }
        QTest::newRow("export") << "export" << 1
                                << "orvane-cli: export" + taken +
                                       "copied, not extracted\norvane-cli: export" + other + "\n";
    }
    void archives_inside_left_or_decrypted() {
        QFETCH(QString, command);
        QFETCH(int, exit);
        QFETCH(QByteArray, said);
        const std::string password = "ひみつ";
        const auto encrypted = [](const std::string& name, const std::string& with) {
            return build_zip({BuiltMember(name, "<a/>", 8).with_password(with)});
        };
        // Four cases in one archive. same.zip is encrypted as a member and its content again with
        // the same password, so the one given must serve at both levels. other.zip can be read as
        // a member, but what it holds needs another password. The folder "taken" stands in the way
        // of taken.zip.
        write("secret.zip",
              QByteArray::fromStdString(build_zip(
                  {BuiltMember("same.zip", encrypted("same.xml", password)).with_password(password),
                   BuiltMember("other.zip", encrypted("other.xml", "べつ")),
                   BuiltMember("taken/mine.xml", "<m/>"),
                   BuiltMember("taken.zip", build_zip({{"t.xml", "<t/>"}}))})));
        // Written without a line end, which must not matter: the password is the first line, ended
        // or not.
        write("password.txt", QByteArray::fromStdString(password));
        QStringList arguments{command, path("secret.zip"), "--password-file", path("password.txt")};
        if (command != "list") {
            arguments << path("out");
        }
        const CliRun run = run_cli(arguments, environment_with_temp(private_temp()));
        QCOMPARE(run.exit_code, exit);
        if (command == "export") {  // its progress and summary follow
            QVERIFY2(run.err.startsWith(said), run.err.constData());
        } else {
            QCOMPARE(run.err, said);
        }
        if (command == "list") {
            // The listing holds what could be extracted: neither other.xml nor t.xml appears,
            // since their archives stayed closed.
            QCOMPARE(run.out,
                     "mine.xml （スタイルシートがありません）\ttaken/mine.xml\t\n"
                     "same.xml （スタイルシートがありません）\tsame/same.xml\t\n");
        } else {
            QVERIFY(QFileInfo::exists(
                path(command == "extract" ? "out/same/same.xml" : "out/same/same.html")));
            // The file is kept and no folder is left for it, so the failed attempt on other.zip
            // leaves no trace beside the message.
            QVERIFY(QFileInfo::exists(path("out/other.zip")));
            QVERIFY(!QFileInfo::exists(path("out/other")));
        }
    }

    void extract_refuses_a_folder_that_is_not_empty() {
        write("a.zip", QByteArray::fromStdString(zip_of({{"b.txt", "bee"}})));
        write("out/mine.txt", "keep");
        const CliRun run = run_cli({"extract", path("a.zip"), path("out")});
        QCOMPARE(run.exit_code, 2);
        QVERIFY(run.err.contains("not empty"));
        // The refusal has to come before the first member is written: the user's file is still
        // there, and b.txt is not next to it.
        QCOMPARE(QDir(path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"mine.txt"});
    }

    void extract_failure_undoes_the_folder_data() {
        QTest::addColumn<bool>("folder_exists");
        QTest::newRow("created folder removed") << false;
        QTest::newRow("given folder emptied back") << true;
    }
    void extract_failure_undoes_the_folder() {
        QFETCH(bool, folder_exists);
        write("bad.zip", QByteArray::fromStdString(damaged_zip()));
        if (folder_exists) {
            QVERIFY(QDir().mkpath(path("out")));
        }
        const CliRun run = run_cli({"extract", path("bad.zip"), path("out")});
        // The code is 1 because the command had begun its work and failed on the content. A target
        // that is not empty or an archive that is missing gives 2.
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.startsWith("orvane-cli: extract: ") && run.err.contains("bad.zip"),
                 run.err.constData());
        // The state before the run must come back exactly: a folder that the command made is
        // removed, and one that it was given stays, but empty.
        QCOMPARE(QFileInfo::exists(path("out")), folder_exists);
        if (folder_exists) {
            QCOMPARE(
                QDir(path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList());
        }
    }

    // A name that holds a terminal's escape sequence reaches the terminal escaped, as --json
    // writes it, from every command that shows names.
    void control_characters_in_names_are_escaped_data() {
        QTest::addColumn<QStringList>("arguments");  // "{}" stands for the scratch folder
        QTest::newRow("list") << QStringList{"list", "{}/src"};
        QTest::newRow("export progress") << QStringList{"export", "{}/src", "{}/out", "--jobs=1"};
        QTest::newRow("extract failure") << QStringList{"extract", "{}/bad.zip", "{}/extracted"};
    }
    void control_characters_in_names_are_escaped() {
        QFETCH(QStringList, arguments);
        // ESC [2J clears a terminal, ESC [31m turns the text red, and 0x07 rings the bell. Printed
        // as they are, they would let a file name act on the user's screen.
        const QByteArray name = "\x1b[2J\x1b[31mred\x07.xml";
        write("src/" + QString::fromLatin1(name), "<a/>");
        // The wrong checksum makes the extraction fail on this member, so that the error message
        // has to show its name.
        write("bad.zip", QByteArray::fromStdString(build_zip(
                             {BuiltMember(std_bytes(name), "<a/>", 8).with_recorded_crc(1)})));
        arguments.replaceInStrings("{}", scratch_.path());
        const CliRun run = run_cli(arguments);
        // The streams are taken together because the name appears on different ones: list prints
        // it on stdout, the others in progress or error messages on stderr.
        const QByteArray shown = run.out + run.err;
        QVERIFY2(shown.contains("\\u001b[2J\\u001b[31mred\\u0007.xml"), shown.constData());
        for (const char c : shown) {
            // The cast is needed where char is signed: the bytes of the Japanese text, 0x80 and
            // above, would be negative there and count as control characters. Line ends and the
            // listing's tabs are the two that may appear.
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t',
                     shown.toPercentEncoding().constData());
        }
    }

    // A signal while the archive is being extracted ends the command at once, and whatever
    // it extracted is gone; so is it when the reader of the listing goes away.
    void interrupted_commands_leave_nothing_behind_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<Signal>>(
            "signal");  // none: the listing's reader closes the pipe
        QTest::addColumn<int>("exit_code");
        // 130 is 128 + 2, the usual shell code for a program ended by SIGINT. The program gives it
        // for SIGTERM and SIGHUP too, so a caller sees one code for every interruption.
        QTest::newRow("list, SIGINT") << "list" << std::optional(Signal::Interrupt) << 130;
        QTest::newRow("list, SIGTERM") << "list" << std::optional(Signal::Terminate) << 130;
        QTest::newRow("list, SIGHUP") << "list" << std::optional(Signal::HangUp) << 130;
        QTest::newRow("list | head -1") << "list" << std::optional<Signal>() << 2;
        QTest::newRow("extract, SIGINT") << "extract" << std::optional(Signal::Interrupt) << 130;
        QTest::newRow("extract, SIGTERM") << "extract" << std::optional(Signal::Terminate) << 130;
    }
    void interrupted_commands_leave_nothing_behind() {
        QFETCH(QString, command);
        QFETCH(std::optional<Signal>, signal);
        QFETCH(int, exit_code);
        std::vector<BuiltMember> members;
        // 30,000 members, 300 in each of 100 folders, keep the extraction going long enough for
        // the signal to arrive in the middle of it. The listing is also far too long for a pipe to
        // hold, so writing it must fail once head has gone.
        for (int i = 0; i < 30'000; ++i) {
            members.emplace_back("d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".xml",
                                 "<a/>");
        }
        write("big.zip", QByteArray::fromStdString(build_zip(members)));
        const QString temp = private_temp();
        const QString extracted = path("extracted");
        QProcess process;
        process.setProcessEnvironment(environment_with_temp(temp));
        if (!signal) {
            // $0 is the program and $1 the archive, passed as arguments so that bash need not
            // parse their paths. head ends after one line and closes the pipe. PIPESTATUS[0] is
            // the program's own code; a plain exit would give head's, which is 0.
            process.start("/bin/bash",
                          {"-c", "\"$0\" list \"$1\" | head -1 >/dev/null; exit ${PIPESTATUS[0]}",
                           QStringLiteral(ORVANE_CLI), path("big.zip")});
        } else {
            process.start(QStringLiteral(ORVANE_CLI),
                          command == "list" ? QStringList{"list", path("big.zip")}
                                            : QStringList{"extract", path("big.zip"), extracted});
        }
        QVERIFY(process.waitForStarted());
        if (signal) {
            // Once the extraction is under way.
            const QString target = command == "list" ? temp : extracted;
            // The iterator is made anew at each try. For extract the folder does not exist at
            // first; iterating over it finds nothing, and the wait goes on.
            QTRY_VERIFY_WITH_TIMEOUT(QDirIterator(target, QDir::AllEntries | QDir::NoDotAndDotDot,
                                                  QDirIterator::Subdirectories)
                                         .hasNext(),
                                     20'000);
            send_signal(process.processId(), *signal);
        }
        // A guard against a hang only: a loaded machine takes long over the whole listing.
        QVERIFY(process.waitForFinished(300'000));
        // The program must catch the signal, tidy up and end by itself. Being ended by the signal
        // would count as a crash here and would leave its files.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exit_code);
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        // Says something for extract alone; the list rows have no such target, and the check holds
        // there anyway.
        QVERIFY(!QFileInfo::exists(extracted));
    }

    // A run killed outright leaves its extraction; the next run removes it at once, and
    // nothing of the user's that is only named like it.
    void a_killed_runs_extraction_goes_at_the_next_start() {
        std::vector<BuiltMember> members;
        for (int i = 0; i < 30'000; ++i) {
            members.emplace_back("d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".xml",
                                 "<a/>");
        }
        write("big.zip", QByteArray::fromStdString(build_zip(members)));
        write("folder/a.xml", "<a/>");
        const QString temp = private_temp();
        QProcess process;
        process.setProcessEnvironment(environment_with_temp(temp));
        process.start(QStringLiteral(ORVANE_CLI), {"list", path("big.zip")});
        // Once members are being written: the run has recorded its directory by then.
        const auto extracting = [&temp] {
            for (const QString& name : QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (!QDir(temp + "/" + name).isEmpty()) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(extracting(), 20'000);
        // On Unix this sends SIGKILL, which a program cannot catch, so it has no chance to remove
        // anything itself.
        process.kill();
        QVERIFY(process.waitForFinished(10'000));
        const QStringList left = QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Confirms that the killed run did leave its directory. Without it the test would pass
        // even if there had been nothing to remove.
        QCOMPARE(left.size(), 1);
        // A folder of the user's whose name merely resembles the program's own. It has content, so
        // removing it would be a real loss, and it must survive the next run.
        QVERIFY(QDir(temp).mkpath("orvane_out/sub"));
        // Lists a plain folder, which needs no extraction, so the clean-up has to belong to the
        // start of a run and not to the handling of archives. Both runs must use the same
        // temporary directory.
        const CliRun next = run_cli({"list", path("folder")}, environment_with_temp(temp));
        QCOMPARE(next.exit_code, 0);
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"orvane_out"});
    }

    // On a terminal a long step shows one updating line, as the window's dialogs word it, and
    // erases it at the end; elsewhere stderr stays quiet.
    void progress_shows_on_a_terminal_only_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QByteArrayList>("shown");
        // "\r\x1b[K" goes back to the start of the line and erases it. As one piece, the text
        // shows that the line is erased before it is written, that the count reaches its end, and
        // that the erasure follows directly.
        QTest::newRow("extract on a terminal")
            << "extract" << true
            << QByteArrayList{"\r\x1b[KZIPファイルを展開しています… 2000/2000\r\x1b[K"};
        // Two steps follow each other here. The second one's numbers are left open, since nothing
        // fixes which of them get shown, so its text is looked for without them.
        QTest::newRow("list on a terminal")
            << "list" << true
            << QByteArrayList{"ZIPファイルを展開しています… 2000/2000",
                              "\r\x1b[KXMLファイルを読み込んでいます… ", "\r\x1b[K"};
        // An empty list of pieces means that stderr must stay empty, not that nothing is checked.
        QTest::newRow("extract elsewhere") << "extract" << false << QByteArrayList{};
        QTest::newRow("list elsewhere") << "list" << false << QByteArrayList{};
    }
    void progress_shows_on_a_terminal_only() {
        QFETCH(QString, command);
        QFETCH(bool, terminal);
        QFETCH(QByteArrayList, shown);
        std::vector<BuiltMember> members;
        for (int i = 0; i < 2000; ++i) {
            members.emplace_back("d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".xml",
                                 "<a/>");
        }
        write("many.zip", QByteArray::fromStdString(build_zip(members)));
        QStringList arguments{command, path("many.zip")};
        if (command == "extract") {
            arguments << path("extracted");
        }
        QByteArray err;
        if (terminal) {
            QProcess script;
            start_on_a_terminal(script, arguments);
            QVERIFY(script.waitForFinished(60'000));
            QCOMPARE(script.exitCode(), 0);
            // script writes what the terminal received to its own stdout. The listing itself went
            // to /dev/null, so this is just what the program wrote to stderr.
            err = script.readAllStandardOutput();
        } else {
            const CliRun run = run_cli(arguments, environment_with_temp(private_temp()));
            QCOMPARE(run.exit_code, 0);
            err = run.err;
        }
        for (const QByteArray& piece : shown) {
            QVERIFY2(err.contains(piece), err.constData());
        }
        if (shown.isEmpty()) {
            QCOMPARE(err, QByteArray());
        }
    }

    // An encrypted archive through every command that extracts one: its password from
    // --password-file, or typed at the prompt of a terminal (script(1) gives one, and the
    // answer goes in once the prompt shows, after the echo is off). The password itself never
    // comes out: not in a message, not echoed.
    void encrypted_archive_data() {
        QTest::addColumn<QString>("command");
        // Null and empty differ here: QByteArray() is null and means that the option is not given
        // at all. The test asks isNull(), so an empty password file would need a QByteArray("").
        QTest::addColumn<QByteArray>("password_file");  // null: no --password-file
        QTest::addColumn<QByteArray>("typed");          // null: no terminal
        QTest::addColumn<int>("exit");
        QTest::addColumn<QByteArray>("said");  // part of stderr; empty: no failure
        const QByteArray right = "ひみつ pass";
        for (const char* command : {"list", "extract", "export"}) {
            const QByteArray name(command);
            QTest::newRow(name + ", --password-file") << command << right + "\n"
                                                      << QByteArray() << 0 << QByteArray();
            // The wrong password is the beginning of the right one, so a comparison that stops
            // early would be caught.
            QTest::newRow(name + ", wrong --password-file")
                << command << QByteArray("ひみつ\n") << QByteArray() << 2
                << QByteArray(": cannot extract the ZIP archive: wrong password\n");
            // Without a terminal there is nobody to ask. The command must fail and name the
            // option, not wait for an answer.
            QTest::newRow(name + ", no password and no terminal")
                << command << QByteArray() << QByteArray() << 2
                << QByteArray("needs its password: give it with --password-file FILE");
        }
        // Only the first line is the password, without its CR. If the CR were kept, the password
        // would be wrong for every file written with Windows line ends.
        QTest::newRow("first line of CR LF lines, no line end")
            << "list" << right + "\r\nsecond line" << QByteArray() << 0 << QByteArray();
        QTest::newRow("unreadable --password-file")
            << "extract" << QByteArray() << QByteArray() << 2 << QByteArray("password file");
        QTest::newRow("typed at the prompt")
            << "list" << QByteArray() << right << 0 << QByteArray();
        QTest::newRow("typed wrong at the prompt")
            << "extract" << QByteArray() << QByteArray("ひみつ") << 2
            << QByteArray("cannot extract the ZIP archive: wrong password");
    }
    void encrypted_archive() {
        QFETCH(QString, command);
        QFETCH(QByteArray, password_file);
        QFETCH(QByteArray, typed);
        QFETCH(int, exit);
        QFETCH(QByteArray, said);
        const QByteArray right = "ひみつ pass";
        // Just one of the two members is encrypted: an archive needs its password as soon as any
        // member does.
        write("secret.zip",
              QByteArray::fromStdString(
                  build_zip({BuiltMember("doc.xml", "<a/>", 8).with_password(right.toStdString()),
                             BuiltMember("readme.txt", "plain", 8)})));
        QStringList arguments{command, path("secret.zip")};
        if (command != "list") {
            arguments << path("out");
        }
        if (!password_file.isNull()) {
            write("password.txt", password_file);
            arguments << "--password-file" << path("password.txt");
        } else if (QTest::currentDataTag() == QByteArray("unreadable --password-file")) {
            arguments << "--password-file" << path("missing.txt");
        }
        int exit_code = -1;
        QByteArray err;
        if (!typed.isNull()) {
            QProcess script;
            start_on_a_terminal(script, arguments);
            // Output may arrive in parts, so it is collected until the prompt is complete. The
            // loop also ends when nothing comes for 60 seconds or script ends; the checks below
            // then report what was received.
            while (!err.contains("パスワード: ") && script.waitForReadyRead(60'000)) {
                err += script.readAllStandardOutput();
            }
            // Has to wait for the prompt: typed before the echo is off, the password would appear
            // in the terminal's output and the check below would fail.
            script.write(typed + "\n");
            QVERIFY(script.waitForFinished(60'000));
            exit_code = script.exitCode();
            err += script.readAllStandardOutput();
        } else {
            const CliRun run = run_cli(arguments, environment_with_temp(private_temp()));
            exit_code = run.exit_code;
            err = run.err;
            QVERIFY(!run.out.contains(right));
        }
        // Looks for what was typed where there is a terminal, right or wrong, since that is what
        // could be echoed. Otherwise it looks for the archive's real password.
        QVERIFY2(!err.contains(typed.isNull() ? right : typed), err.constData());
        // Where no failure is expected, stderr need not be empty: the prompt, progress and
        // export's summary may be there. Only a report of a failed extraction is ruled out.
        QVERIFY2(said.isEmpty() ? !err.contains("cannot extract") : err.contains(said),
                 err.constData());
        QCOMPARE(exit_code, exit);
        // Holds for export as well: it puts the document itself into the target folder, unchanged,
        // so the decrypted content can be compared there too.
        if (exit == 0 && command != "list") {
            QFile member(path("out/doc.xml"));
            QVERIFY(member.open(QIODevice::ReadOnly));
            QCOMPARE(member.readAll(), QByteArray("<a/>"));
        }
        if (exit != 0 && command != "list") {
            // A wrong or missing password must show before the target folder is made, or the
            // folder must be removed again; either way none may be left.
            QVERIFY(!QFileInfo::exists(path("out")));
        }
    }

    void extract_missing_archive_creates_nothing() {
        const CliRun run = run_cli({"extract", path("missing.zip"), path("out")});
        QCOMPARE(run.exit_code, 2);
        QVERIFY(run.err.contains("missing.zip"));
        // The archive is looked for before the target is made, so a mistyped name leaves no empty
        // folder to delete.
        QVERIFY(!QFileInfo::exists(path("out")));
    }
};

// Makes a main() with a QCoreApplication, so the tests run without a display. The include below it
// is needed because a class with Q_OBJECT is defined in this source and not in a header: its
// generated code must be compiled here.
QTEST_GUILESS_MAIN(CliCommandsTest)
#include "test_cli_commands.moc"
