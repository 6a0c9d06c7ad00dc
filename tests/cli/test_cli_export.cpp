// orvane-cli export end to end: a ZIP of notices becomes pages, PDFs and an index, whatever
// the number of jobs; failures are named while the rest is exported.
#include <QtTest>

#include <string>

#include "cli_process.h"
#include "platform/memory_cap.h"
#include "platform/native_path.h"
#include "tests/sources/zip_builder.h"
#include "platform/system.h"
#include "platform/test_support.h"

using platform::test_support::Signal;
// Signal values travel through a QTest data column and QFETCH, which look a type up in Qt's
// meta-type system. The macro specializes a Qt template of the global namespace, so it stands here
// and not in the anonymous namespace below.
Q_DECLARE_METATYPE(Signal)

namespace {

// When this bit is set in a ZIP member's flags, readers take its name as UTF-8. zip_of sets it on
// every member; the code page 932 test builds its archive without it.
constexpr std::uint16_t utf8_name_flag = 0x0800;  // general-purpose bit 11

// Looked for in two directions: pages written by the export hold this label, while the text read
// back from a printed PDF must not.
const QByteArray button_label = "印刷 / PDF保存";

// The whole line as stderr shows it, line break included, so that counting it counts complete
// messages. The tests expect none while a browser is kept running and one, however many documents
// there are, when each PDF needs its own run.
const QByteArray own_runs_notice =
    "orvane-cli: export: the browser does not answer on its DevTools pipe "
    "(--remote-debugging-pipe); each PDF is printed by a browser run of its own\n";

// The image reference is relative to the document's folder: from notices/first.xml it leads to
// images/seal.png, a member of notices_archive. An export that flattened folders would break it.
const QByteArray notice_stylesheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/">
<html><head><title><xsl:value-of select="notice/title"/></title></head>
<body style="background-color: #e0f2fe"><h1><xsl:value-of select="notice/title"/></h1>
<p><xsl:value-of select="notice/body"/></p><img src="../images/seal.png" alt="seal"/></body></html>
</xsl:template>
</xsl:stylesheet>
)";

// Title and body go into the XML as they are, so callers must pass text without markup characters.
// The stylesheet reference climbs one folder, so the document has to lie one level below the
// folder that holds common/: group3/doc7.xml finds common/notice.xsl.
QByteArray notice(const QByteArray& title, const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<?xml-stylesheet type=\"text/xsl\" href=\"../common/notice.xsl\"?>\n"
           "<notice><title>" +
           title + "</title><body>" + body + "</body></notice>\n";
}

// The length is passed along with the pointer, so bytes after a NUL survive; ZIP data is compared
// through this function.
std::string std_bytes(const QByteArray& data) {
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

// Takes name and content pairs in the order the members are to be listed. The result is a plain
// string, so an archive can itself be the content of a member, which the nesting tests rely on.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<BuiltMember> members;
    for (const auto& [name, content] : files) {
        members.push_back(BuiltMember(name, content, 8).with_flags(utf8_name_flag));
    }
    return build_zip(members);
}

// A stylesheet of exponential templates that would run for hours.
const std::string endless_stylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:template match=\"/\"><xsl:call-template name=\"t\"><xsl:with-param name=\"n\" "
    "select=\"60\"/></xsl:call-template></xsl:template>\n"
    "<xsl:template name=\"t\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\"><xsl:call-template "
    "name=\"t\"><xsl:with-param name=\"n\" select=\"$n - "
    "1\"/></xsl:call-template><xsl:call-template name=\"t\"><xsl:with-param name=\"n\" select=\"$n "
    "- 1\"/></xsl:call-template></xsl:if></xsl:template>\n"
    "</xsl:stylesheet>";

// A document the stylesheet above would keep busy for hours.
const std::string endless_document =
    "<?xml-stylesheet type=\"text/xsl\" href=\"endless.xsl\"?><r/>";

// Two notices sharing a stylesheet in a sibling folder, the image their page shows, an
// attached PDF, and a nested archive with a third document.
const std::string seal_image = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";
// Its text only has to survive copying byte for byte; no test opens it as a PDF. An index link to
// it would show up in the check that no .pdf" appears when --pdf was not given.
const std::string attached_pdf = "%PDF-1.4\n% an attachment, copied as it is\n";
// Must stay above notices_archive: constants of one file are initialized in the order they are
// defined, and the outer archive copies these bytes. The document inside names no stylesheet,
// which the index is expected to say.
const std::string nested_archive = zip_of({{"inner/third.xml", "<third>第三の書類</third>"}});
// Three documents in all, two here and one in the bundle, which is where the [3/3] of the progress
// checks and the three timeouts of the hung browser come from. Adding a document changes those
// numbers.
const std::string notices_archive = zip_of({
    {"notices/first.xml", std_bytes(notice("通知書一号", "本文その一"))},
    {"notices/second.xml", std_bytes(notice("通知書二号", "本文その二"))},
    {"common/notice.xsl", std_bytes(notice_stylesheet)},
    {"images/seal.png", seal_image},
    {"attachments/attached.pdf", attached_pdf},
    {"bundle.zip", nested_archive},
});

// Every entry below a folder: a directory as "/", a file as its content.
QMap<QString, QByteArray> snapshot(const QString& root) {
    // A QMap keeps its keys sorted, so two snapshots are equal whatever order the file system
    // lists entries in, and keys() can be compared with a sorted list.
    QMap<QString, QByteArray> entries;
    // Hidden and system entries are listed too, so a leftover dot file or a dangling link counts
    // as a difference and is not overlooked.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Keys are relative to the root, which lets exports in two different folders be compared.
        // A file that cannot be opened is recorded as "?" so that it does not pass for an empty
        // one.
        entries.insert(QDir(root).relativeFilePath(path),
                       it.fileInfo().isDir()
                           ? QByteArray("/")
                           : (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?")));
    }
    return entries;
}

// A missing file gives the same empty result as an empty file. Tests that poll a log can therefore
// start before it exists, and tests that care about the difference ask QFileInfo::exists.
QByteArray content_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits up to a minute and returns standard output alone. A tool that cannot be started gives an
// empty result, which then fails the caller's search for the expected words.
QByteArray run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60'000);
    return process.readAllStandardOutput();
}

// Polls for up to 100 x 50 ms = 5 s, because a process that was sent a signal takes a moment to
// end. Reads /proc, so it works on Linux only.
bool process_gone(qint64 pid) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A missing stat file means the process has ended and been collected. In the file, the
        // state letter follows the command name in parentheses, so ") Z " marks a zombie: already
        // ended, but not yet collected by its parent or by whoever adopted it. Both count as gone.
        if (!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ")) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace

// Each test writes its sources into one scratch folder, runs the command line tool on them with
// path("out") as the target, then judges exit code, messages and files. init() fills the folder
// and cleanup() empties it around every test and every data row, so no test may count on what
// another left. A function ending in _data supplies the rows that its namesake reads with QFETCH.
class CliExportTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;

    QString path(const QString& relative) const { return scratch_.filePath(relative); }

    // Creates missing parent folders, so tests can name nested files directly. A failing QVERIFY
    // returns from this helper alone: the test is marked as failed, but the caller goes on.
    void write(const QString& relative, const std::string& content) const {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).absolutePath()));
        write_bytes(path(relative), content);
    }

    // A stand-in browser: a shell script with the given body, after the lines that read the
    // PDF path ($out) and the printed page's path ($page) from the browser's arguments.
    QString fake_browser(const QString& name, const QByteArray& body) const {
        const QByteArray script =
            "#!/bin/sh\nout=\nurl=\n"
            "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; "
            "file://*) url=\"$a\";; esac; done\npage=\"${url#file://}\"\n" +
            body + "\n";
        write(name, std_bytes(script));
        // The export starts the script by its path, which needs the execute permission; it is set
        // after writing, once the file exists.
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path(name);
    }

    // A stand-in that keeps running and prints over its DevTools pipe (pipe_browser.py),
    // misbehaving as `mode` says on the page that holds `trigger`.
    QString pipe_browser(const QString& mode, const QString& trigger) const {
        // exec replaces the shell, so the process the export started is the Python one and signals
        // reach it directly. The arguments are the mode, the trigger, the scratch folder and then
        // whatever the export passed. The first three stand in single quotes and must not contain
        // one.
        return fake_browser("pipe-" + mode + ".sh", "exec python3 '" ORVANE_PIPE_BROWSER "' " +
                                                        mode.toUtf8() + " '" + trigger.toUtf8() +
                                                        "' '" + encode_native_path(path(".")) +
                                                        "' \"$@\"");
    }

    // Whether every stand-in browser started, and every helper it started, has ended.
    bool stand_in_processes_gone() const {
        // The logs hold one process id per line. Splitting "12\n15\n" gives 12, 15 and an empty
        // part, which is skipped; a log that was never written gives just the empty part and so
        // nothing to wait for.
        for (const char* log : {"browsers", "helpers"}) {
            for (const QByteArray& pid : content_of(path(log)).split('\n')) {
                if (!pid.isEmpty() && !process_gone(pid.toLongLong())) {
                    qWarning("process %s is still running", pid.constData());
                    return false;
                }
            }
        }
        return true;
    }

    // Temporary files go to tmp in the scratch folder, where a test can see whether any were left.
    // ORVANE_BROWSER is taken out so that a developer's own setting does not decide the result;
    // the test about that variable puts it back itself.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = environment_with_temp(path("tmp"));
        environment.remove(QStringLiteral("ORVANE_BROWSER"));
        return environment;
    }

    // The page `orvane-cli render` gives for a file.
    // With the folder it was extracted to as its package. render writes relative references
    // out against the document's folder; export's page stands beside the document's copy and
    // keeps them as the stylesheet wrote them.
    static QByteArray rendered(const QString& file, const QString& root) {
        const CliRun run = run_cli({"render", file, "--root", root});
        const QByteArray folder_uri =
            "file://" + encode_native_path(QFileInfo(file).canonicalPath()).toPercentEncoding("/") +
            "/";
        // A failed render gives a text that no page equals. An empty result would match content_of
        // for a page that was never written, and the comparison would pass with both sides
        // missing.
        return run.exit_code == 0 ? QByteArray(run.out).replace(folder_uri, "")
                                  : QByteArray("render failed");
    }

private slots:
    // QtTest calls this before every test function and again for every data row, so each run finds
    // an empty tmp and a fresh notices.zip.
    void init() {
        QVERIFY(scratch_.isValid());
        QVERIFY(QDir().mkpath(path("tmp")));
        write("notices.zip", notices_archive);
    }
    void cleanup() {
        // Removing a file takes write permission on its folder, and one test leaves out/b
        // read-only. Owner rights are therefore given back to each folder, from the top down,
        // before the tree is removed.
        QDirIterator it(scratch_.path(), QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile::setPermissions(it.next(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QDir(scratch_.path()).removeRecursively();
        // scratch_ lives as long as the test object and creates its folder once, so the folder has
        // to be made again for the next test.
        QDir().mkpath(scratch_.path());
    }

    void archive_becomes_pages_copies_and_an_index() {
        const CliRun run = run_cli({"export", path("notices.zip"), path("out")}, environment());
        QVERIFY2(run.exit_code == 0, run.err.constData());
        // Progress and problems go to stderr; standard output has to stay empty when it is not a
        // terminal.
        QCOMPARE(run.out, QByteArray());

        // Reference: the same files extracted by hand, each rendered on its own.
        QCOMPARE(run_cli({"extract", path("notices.zip"), path("ref")}).exit_code, 0);
        // extract leaves the bundle as a file, so it is unpacked in a second step. Its folder is
        // then the root for rendering third.xml, as a nested archive is a package of its own.
        QCOMPARE(run_cli({"extract", path("ref/bundle.zip"), path("ref-bundle")}).exit_code, 0);
        QCOMPARE(content_of(path("out/notices/first.html")),
                 rendered(path("ref/notices/first.xml"), path("ref")));
        QCOMPARE(content_of(path("out/notices/second.html")),
                 rendered(path("ref/notices/second.xml"), path("ref")));
        QCOMPARE(content_of(path("out/bundle/inner/third.html")),
                 rendered(path("ref-bundle/inner/third.xml"), path("ref-bundle")));
        // The comparisons above would also hold if export and render shared a mistake, so a title
        // is looked for on its own.
        QVERIFY(content_of(path("out/notices/first.html")).contains("通知書一号"));

        QCOMPARE(std_bytes(content_of(path("out/images/seal.png"))), seal_image);
        QCOMPARE(std_bytes(content_of(path("out/attachments/attached.pdf"))), attached_pdf);
        // The nested archive appears twice in the export: as the untouched file and unpacked in
        // the folder bundle/.
        QCOMPARE(std_bytes(content_of(path("out/bundle.zip"))), nested_archive);
        QCOMPARE(content_of(path("out/notices/first.xml")),
                 content_of(path("ref/notices/first.xml")));
        // The page's relative image reference resolves in the export as it did in the source.
        QVERIFY(QFileInfo::exists(path("out/notices/../images/seal.png")));

        const QByteArray index = content_of(path("out/index.html"));
        const qsizetype third = index.indexOf("href=\"bundle/inner/third.html\"");
        const qsizetype first = index.indexOf("href=\"notices/first.html\"");
        const qsizetype second = index.indexOf("href=\"notices/second.html\"");
        // indexOf gives -1 for a missing link. With first at 0 or later and each following
        // position greater, all three links are present, and the nested archive's document comes
        // after those of the outer one.
        QVERIFY(first >= 0 && second > first && third > second);
        // third.xml has no xml-stylesheet instruction; the index still links its page and notes in
        // Japanese that there is no stylesheet.
        QVERIFY(index.contains(">third.xml （スタイルシートがありません）</a>"));
        QVERIFY(!index.contains(".pdf\""));

        for (const char* document :
             {"notices/first.xml", "notices/second.xml", "bundle/inner/third.xml"}) {
            // The search starts at the closing bracket, after the counter, so the documents may
            // finish in any order. The path is given in full, unlike on a terminal.
            QVERIFY2(run.err.contains("] " + QByteArray(document) + "\n"), run.err.constData());
        }
        QVERIFY(run.err.contains("[3/3] "));
        // Hidden entries are included, so a working folder with a dot name would be noticed as
        // well.
        QCOMPARE(
            QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // Japanese Windows stores names in code page 932 without the UTF-8 flag: the list, the
    // files, the stylesheet lookup and the index all see the Japanese names.
    void unflagged_cp932_names_reach_list_files_and_index() {
        // The reference to the stylesheet is UTF-8 text in the document, while the member it
        // points to has a name in code page 932. The lookup succeeds only if the member names are
        // converted first.
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<?xml-stylesheet type=\"text/xsl\" href=\"../様式/通知.xsl\"?>\n"
            "<notice><title>通知書三号</title><body>本文</body></notice>\n";
        // The escaped names are the code page 932 bytes of 公文書/通知.xml and 様式/通知.xsl, the names
        // expected by the checks below. They go to build_zip directly and not through zip_of,
        // which would set the UTF-8 flag.
        write("cp932.zip",
              build_zip({BuiltMember("\x8c\xf6\x95\xb6\x8f\x91/\x92\xca\x92\x6d.xml", document, 8),
                         BuiltMember("\x97\x6c\x8e\xae/\x92\xca\x92\x6d.xsl",
                                     std_bytes(notice_stylesheet), 8)}));

        const CliRun list = run_cli({"list", "--json", path("cp932.zip")}, environment());
        QCOMPARE(list.exit_code, 0);
        // The output is compared as a whole, so spacing and key order count too. The stylesheet is
        // the document's folder joined with the reference as written; the ".." in it is not
        // resolved.
        QCOMPARE(list.out,
                 QByteArray("[\n  {\"display\": \"通知.xml\", \"path\": \"公文書/通知.xml\", "
                            "\"stylesheet\": \"公文書/../様式/通知.xsl\"}\n]\n"));

        const CliRun run = run_cli({"export", path("cp932.zip"), path("out")}, environment());
        QVERIFY2(run.exit_code == 0, run.err.constData());
        QVERIFY(content_of(path("out/様式/通知.xsl")) == notice_stylesheet);
        QVERIFY(content_of(path("out/公文書/通知.html")).contains("通知書三号"));
        const QByteArray index = content_of(path("out/index.html"));
        QVERIFY(index.contains(">通知.xml</a> <span class=\"path\">公文書/通知.xml</span>"));
    }

    void the_number_of_jobs_changes_nothing() {
        std::vector<std::pair<std::string, std::string>> files{
            {"common/notice.xsl", std_bytes(notice_stylesheet)}, {"bundle.zip", nested_archive}};
        // Spreads 80 documents over four folders, half with a stylesheet and half without: i = 7
        // adds group3/doc7.xml and group3/plain7.xml. Workers then write into the same folders at
        // the same time.
        for (int i = 0; i < 40; ++i) {
            const std::string number = std::to_string(i);
            files.push_back(
                {"group" + std::to_string(i % 4) + "/doc" + number + ".xml",
                 std_bytes(notice("第" + QByteArray::fromStdString(number) + "号", "本文"))});
            files.push_back({"group" + std::to_string(i % 4) + "/plain" + number + ".xml",
                             "<a>" + number + "</a>"});
        }
        write("many.zip", zip_of(files));
        const CliRun one =
            run_cli({"export", path("many.zip"), path("one"), "--jobs", "1"}, environment());
        // Written with an equals sign, where the run above uses two arguments, so both spellings
        // of the option are covered.
        const CliRun eight =
            run_cli({"export", path("many.zip"), path("eight"), "--jobs=8"}, environment());
        QCOMPARE(one.exit_code, 0);
        QCOMPARE(eight.exit_code, 0);
        const auto expected = snapshot(path("one"));
        // 40 x 2 pages, the nested one and the index make 82. Without this count, two exports that
        // both lacked the same pages would still compare equal.
        QCOMPARE(std::ranges::count_if(expected.keys(),
                                       [](const QString& name) { return name.endsWith(".html"); }),
                 80 + 1 + 1);  // the pages, the nested archive's page, the index
        QCOMPARE(snapshot(path("eight")), expected);
    }

    // The kept browser prints over its pipe what a run of its own per page prints: the same
    // pages and words.
    void pdfs_show_the_documents_on_a4_without_the_button() {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
        if (chromium.isEmpty() || pdftotext.isEmpty() || pdfinfo.isEmpty()) {
            QSKIP("chromium and poppler-utils are needed to print and read PDFs");
        }
        const CliRun run =
            run_cli({"export", path("notices.zip"), path("out"), "--pdf"}, environment());
        QVERIFY2(run.exit_code == 0, run.err.constData());
        QVERIFY2(!run.err.contains(own_runs_notice), run.err.constData());
        // Ends at once whenever the pipe option is among its arguments and otherwise becomes the
        // real browser with the same arguments. That forces a run per page while the printing
        // itself is still done by Chromium.
        const QString without_pipe =
            fake_browser("without-pipe.sh",
                         "case \"$*\" in *--remote-debugging-pipe*) exit 1;; "
                         "esac\nexec '" +
                             chromium.toUtf8() + "' \"$@\"");
        const CliRun own_runs = run_cli(
            {"export", path("notices.zip"), path("own"), "--pdf", "--browser", without_pipe},
            environment());
        QVERIFY2(own_runs.exit_code == 0, own_runs.err.constData());
        // Three documents are printed, yet the switch to separate runs is announced once.
        QCOMPARE(own_runs.err.count(own_runs_notice), 1);
        QCOMPARE(run_cli({"extract", path("notices.zip"), path("ref")}).exit_code, 0);

        const QList<std::pair<QString, QByteArray>> documents{{"notices/first", "通知書一号"},
                                                              {"notices/second", "通知書二号"},
                                                              {"bundle/inner/third", "第三の書類"}};
        for (const auto& [document, text] : documents) {
            const QString pdf = path("out/" + document + ".pdf");
            const QByteArray words = run_tool(pdftotext, {pdf, "-"});
            QVERIFY2(words.contains(text), qPrintable(document + ": " + QString::fromUtf8(words)));
            // The label is on the page but must be absent on paper; poppler's text output shows
            // whether it was printed.
            QVERIFY2(!words.contains(button_label), qPrintable(document));
            QCOMPARE(words, run_tool(pdftotext, {path("own/" + document + ".pdf"), "-"}));
            const QByteArray info = run_tool(pdfinfo, {pdf});
            const QRegularExpression size(
                QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
            const auto match = size.match(QString::fromUtf8(info));
            QVERIFY2(match.hasMatch(), info.constData());
            // A4 is 210 x 297 mm. At 72 points to 25.4 mm that is 595.28 x 841.89 points, rounded
            // to 595 and 842, so a small difference in how the size is written does not matter.
            QCOMPARE(qRound(match.captured(1).toDouble()), 595);
            QCOMPARE(qRound(match.captured(2).toDouble()), 842);
            // Only the page count and the page size are compared. Other lines of pdfinfo, such as
            // the creation date, can differ between two printings of the same page.
            const QRegularExpression pages_and_size(QStringLiteral("(Pages|Page size):.*\\n"));
            const auto described = [&](const QString& file) {
                QStringList lines;
                for (auto it =
                         pages_and_size.globalMatch(QString::fromUtf8(run_tool(pdfinfo, {file})));
                     it.hasNext();) {
                    lines << it.next().captured(0);
                }
                return lines;
            };
            QCOMPARE(described(pdf), described(path("own/" + document + ".pdf")));
        }
        // Printing leaves the exported pages exactly as generated, with no print copy beside them.
        QCOMPARE(content_of(path("out/notices/first.html")),
                 rendered(path("ref/notices/first.xml"), path("ref")));
        const auto exported = snapshot(path("out"));
        for (const QString& name : exported.keys()) {
            QVERIFY2(!name.contains(".orvane-print-"), qPrintable(name));
        }
        QVERIFY(content_of(path("out/index.html")).contains("href=\"notices/second.pdf\""));
        QCOMPARE(
            QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // A kept browser that dies, stops answering or never loads one page costs that page's PDF
    // alone: its tab is closed, or the browser started again for the pages after it.
    void a_failing_kept_browser_fails_only_its_document_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("reason");
        // How many browsers the run starts in all: 2 when the first one is lost and another takes
        // over for the remaining pages, 1 when closing the tab is enough.
        QTest::addColumn<int>("starts");
        QTest::newRow("dies") << "dies"
                              << QByteArray("the browser ended while printing it (simulated crash)")
                              << 2;
        QTest::newRow("stops answering")
            << "hangs" << QByteArray("the browser did not finish within 3000 ms and was stopped")
            << 2;
        QTest::newRow("never loads the page")
            << "stalls" << QByteArray("the page did not print within 3000 ms; its tab was closed")
            << 1;
    }
    void a_failing_kept_browser_fails_only_its_document() {
        QFETCH(QString, mode);
        QFETCH(QByteArray, reason);
        QFETCH(int, starts);
        // The trigger is the title of first.xml, so trouble strikes on that page and the other two
        // show whether printing recovers. With a single job one browser serves all pages, which
        // keeps the number of starts predictable. The timeout of 3 s is the 3000 ms in the
        // expected reasons.
        const CliRun run =
            run_cli({"export", path("notices.zip"), path("out"), "--pdf", "--browser",
                     pipe_browser(mode, "通知書一号"), "--jobs", "1", "--timeout", "3"},
                    environment());
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.contains("orvane-cli: export: notices/first.xml: PDF notices/first.pdf "
                                  "not printed: " +
                                  reason + "\n"),
                 run.err.constData());
        QCOMPARE(run.err.count("not printed"), 1);
        // A browser that failed on a page has still answered on its pipe before, so the export
        // must not fall back to a run per page.
        QVERIFY2(!run.err.contains(own_runs_notice), run.err.constData());
        QVERIFY(!QFileInfo::exists(path("out/notices/first.pdf")));
        for (const char* printed : {"out/notices/second.pdf", "out/bundle/inner/third.pdf"}) {
            QCOMPARE(content_of(path(printed)), QByteArray("%PDF-1.4 stand-in\n"));
        }
        const QByteArray index = content_of(path("out/index.html"));
        QVERIFY(index.contains("href=\"notices/second.pdf\""));
        QVERIFY(!index.contains("href=\"notices/first.pdf\""));
        // The log gains one line for each browser started, so counting line breaks counts starts.
        QCOMPARE(content_of(path("browsers")).count('\n'), starts);
        QVERIFY(stand_in_processes_gone());
    }

    void a_failing_browser_fails_only_its_document() {
        // The body never looks at the pipe option, so it ends instead of answering, and the export
        // goes over to a run per page. It then fails on the page with the second title and writes
        // a tiny PDF for the others; printf turns %% into a single percent sign.
        const QString browser = fake_browser("browser.sh",
                                             "if grep -q '通知書二号' \"$page\"; then "
                                             "echo 'simulated crash' >&2; exit 3; fi\n"
                                             "printf '%%PDF-1.4 fake\\n' > \"$out\"");
        const CliRun run =
            run_cli({"export", path("notices.zip"), path("out"), "--pdf", "--browser", browser},
                    environment());
        QCOMPARE(run.exit_code, 1);
        // The message carries the script's exit status and, in parentheses, what it wrote to
        // stderr, so both must be passed on from the browser.
        QVERIFY2(run.err.contains(
                     "orvane-cli: export: notices/second.xml: PDF notices/second.pdf not printed: "
                     "the browser exited with status 3 (simulated crash)\n"),
                 run.err.constData());
        // A browser without the pipe is found out by each worker, and said once.
        QCOMPARE(run.err.count(own_runs_notice), 1);
        QVERIFY(QFileInfo::exists(path("out/notices/second.html")));
        QVERIFY(!QFileInfo::exists(path("out/notices/second.pdf")));
        QCOMPARE(content_of(path("out/notices/first.pdf")), QByteArray("%PDF-1.4 fake\n"));
        QVERIFY(QFileInfo::exists(path("out/bundle/inner/third.pdf")));
        const QByteArray index = content_of(path("out/index.html"));
        QVERIFY(index.contains("href=\"notices/second.html\""));
        QVERIFY(index.contains("href=\"notices/first.pdf\""));
        QVERIFY(!index.contains("href=\"notices/second.pdf\""));
    }

    void a_hung_browser_is_stopped_and_reported() {
        // The shell starts a sleeping child, notes its process id beside the script and waits for
        // it. Stopping the shell alone would leave the child running for five minutes, which is
        // what the check on the sleepers is for.
        const QString browser =
            fake_browser("hang.sh", "sleep 300 & echo $! >> \"$(dirname \"$0\")/sleepers\"\nwait");
        // Half a second shows that the limit may be a fraction, and -j is the short form of
        // --jobs. Three documents exceed it, so three messages are expected.
        const CliRun run = run_cli({"export", path("notices.zip"), path("out"), "--pdf",
                                    "--browser", browser, "--timeout", "0.5", "-j", "2"},
                                   environment());
        QCOMPARE(run.exit_code, 1);
        QCOMPARE(run.err.count("ms and was stopped\n"), 3);
        QVERIFY(QFileInfo::exists(path("out/notices/first.html")));
        QVERIFY(QFileInfo::exists(path("out/index.html")));
        const QList<QByteArray> sleepers = content_of(path("sleepers")).split('\n');
        // Every id is followed by a line break, so splitting leaves one empty part at the end.
        // More than one would mean that a line without an id was logged.
        QCOMPARE(sleepers.count(QByteArray()), 1);
        for (const QByteArray& pid : sleepers) {
            if (!pid.isEmpty()) {
                QVERIFY2(process_gone(pid.toLongLong()), pid.constData());
            }
        }
    }

    // Browsers run per page or kept, each left hanging: an interrupt ends them all and the
    // export cleans up; killed outright, it takes them along.
    void an_interrupted_export_stops_its_browsers_and_cleans_up_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("killed");
        QTest::newRow("a run per page, interrupted") << false << false;
        QTest::newRow("kept browsers, interrupted") << true << false;
        QTest::newRow("kept browsers, killed outright") << true << true;
    }
    void an_interrupted_export_stops_its_browsers_and_cleans_up() {
        QFETCH(bool, kept);
        QFETCH(bool, killed);
        const QString browser =
            kept ? pipe_browser("hangs", "<html")
                 : fake_browser("hang.sh",
                                "sleep 300 & echo $! >> \"$(dirname \"$0\")/helpers\"\nwait");
        // Started directly and not through run_cli, because the test has to act while the export
        // is still running.
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(ORVANE_CLI), {"export", path("notices.zip"), path("out"),
                                                   "--pdf", "--browser", browser, "--jobs", "2"});
        // Two lines in the log mean that both jobs have a browser hanging. A signal sent earlier
        // could arrive before there was anything to stop.
        QTRY_VERIFY_WITH_TIMEOUT(content_of(path("helpers")).count('\n') == 2, 30'000);
        if (killed) {
            process.kill();
        } else {
            process.terminate();
        }
        QVERIFY(process.waitForFinished(30'000));
        QVERIFY(stand_in_processes_gone());
        // Pages are written before printing begins, so they are there even when the export was
        // killed.
        QVERIFY(QFileInfo::exists(path("out/notices/first.html")));
        // A process killed outright runs no more code of its own: it can neither choose its exit
        // code nor clear its temporary files, so the last checks apply to the interrupted runs.
        if (killed) {
            return;
        }
        // 130 is 128 + 2, the shells' convention for a program ended by SIGINT; the export gives
        // it for SIGTERM as well.
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(
            QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // Workers busy on a stylesheet that would run for hours end with the first interrupt, and
    // with their parent when it is killed outright.
    void an_interrupt_ends_busy_workers_at_once_data() {
        QTest::addColumn<Signal>("signal");
        QTest::newRow("SIGINT") << Signal::Interrupt;
        QTest::newRow("SIGTERM") << Signal::Terminate;
        QTest::newRow("SIGHUP") << Signal::HangUp;
        QTest::newRow("SIGKILL") << Signal::Kill;
    }
    void an_interrupt_ends_busy_workers_at_once() {
        QFETCH(Signal, signal);
        if (!ORVANE_XSLT_AVAILABLE) {
            QSKIP("the endless work is a stylesheet's");
        }
        // The template calls itself twice with n - 1, starting at 60: one call at 60, two at 59,
        // four at 58, up to 2^60 at 0. The nesting is only about 60 deep, so time runs out long
        // before depth does.
        write("src/endless.xsl", endless_stylesheet);
        // Two documents for two jobs, so that both workers are busy when the signal comes.
        for (const char* name : {"src/a.xml", "src/b.xml"}) {
            write(name, endless_document);
        }
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(ORVANE_CLI),
                      {"export", path("src"), path("out"), "--jobs", "2"});
        QVERIFY(process.waitForStarted());
        const QString children =
            QStringLiteral("/proc/%1/task/%1/children").arg(process.processId());
        // The kernel lists the child processes on one line, separated by spaces. An empty list
        // also splits into one part, so waiting for exactly two parts cannot succeed before both
        // workers exist.
        QTRY_COMPARE_WITH_TIMEOUT(content_of(children).trimmed().split(' ').size(), 2, 30'000);
        // The ids are noted now because the list disappears together with the export, and the
        // workers are looked for after that.
        const QList<QByteArray> workers = content_of(children).trimmed().split(' ');
#if !defined(__SANITIZE_ADDRESS__)
        // Their address space is capped at half the physical memory, by each worker itself
        // once it runs, so a worker just started may not have capped it yet.
        const QString limits =
            QStringLiteral("/proc/%1/limits").arg(QString::fromLatin1(workers[0]));
        // The limits file gives the cap in bytes, so it is searched for the decimal number: with 8
        // GiB of memory that is 4294967296.
        const QByteArray half = QByteArray::number(physical_memory_bytes() / 2);
        QTRY_VERIFY2_WITH_TIMEOUT(content_of(limits).contains(half), content_of(limits).constData(),
                                  10'000);
#endif
        platform::test_support::send_signal(process.processId(), signal);
        QVERIFY(process.waitForFinished(10'000));
        // After SIGKILL, QProcess reports a crash and the exit code means nothing, so both are
        // checked for the signals a program can handle.
        if (signal != Signal::Kill) {
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 130);
        }
        for (const QByteArray& pid : workers) {
            // In the SIGKILL row there is no parent left to stop the workers; they have to end
            // because it is gone.
            QTRY_VERIFY2_WITH_TIMEOUT(process_gone(pid.toLongLong()), pid.constData(), 10'000);
        }
    }

    // A document past the time limit is reported and gets no page; the others are exported.
    void a_document_past_the_time_limit_fails_alone() {
        if (!ORVANE_XSLT_AVAILABLE) {
            QSKIP("the endless work is a stylesheet's");
        }
        write("src/endless.xsl", endless_stylesheet);
        write("src/endless.xml", endless_document);
        write("src/plain.xml", "<plain/>");
        // No --pdf here, so the limit of 1 s is applied to turning a document into its page. The
        // second job handles plain.xml while the endless document uses up its time.
        const CliRun run = run_cli(
            {"export", path("src"), path("out"), "--timeout", "1", "--jobs", "2"}, environment());
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.contains("orvane-cli: export: endless.xml: stopped: it took longer than "
                                  "the time limit of 1 s (--timeout)"),
                 run.err.constData());
        QVERIFY(!QFileInfo::exists(path("out/endless.html")));
        QVERIFY(QFileInfo::exists(path("out/plain.html")));
        QVERIFY(content_of(path("out/index.html")).contains("plain.html"));
    }

    void a_terminal_gets_one_updating_progress_line() {
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty()) {
            QSKIP("script (util-linux) is needed to give the export a terminal");
        }
        // script hands this line to a shell, hence the single quotes around the paths.
        const QString command =
            "'" ORVANE_CLI "' export '" + path("notices.zip") + "' '" + path("out") + "'";
        QProcess process;
        process.setProcessEnvironment(environment());
        // script runs the command on a pseudo-terminal and repeats what appears there on its own
        // output. With -e it also returns the command's exit code, so the check below is about the
        // export; the recording itself goes to /dev/null.
        process.start(script, {"-qec", command, "/dev/null"});
        QVERIFY(process.waitForFinished(60'000));
        const QByteArray shown = process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 0);
        // A carriage return goes back to the start of the line and the escape sequence ESC [ K
        // clears the rest, so each count overwrites the one before.
        QVERIFY2(shown.contains("\r\x1b[K[1/3] ") && shown.contains("\r\x1b[K[3/3] "),
                 shown.constData());
        QVERIFY2(!shown.contains("[1/3] notices/"),
                 shown.constData());  // the file name only, no line per document
        QVERIFY(shown.contains("3 documents exported to "));
    }

    void an_unwritable_output_folder_fails_only_its_documents() {
        // Permission bits do not hold root back, so out/b would stay writable and the PDF would be
        // printed after all.
        if (platform::running_as_administrator()) {
            QSKIP(
                "root writes into read-only folders; the failing browser case covers this as root");
        }
        write("src/a/a.xml", "<a/>");
        write("src/b/b.xml", "<b/>");
        // While the first document prints, the second one's folder becomes read-only.
        const QString browser =
            fake_browser("lock.sh", "chmod 555 \"" + encode_native_path(path("out/b")) +
                                        "\"\nprintf '%%PDF-1.4 fake\\n' > \"$out\"");
        const CliRun run = run_cli(
            {"export", path("src"), path("out"), "--pdf", "--browser", browser, "--jobs", "1"},
            environment());
        QCOMPARE(run.exit_code, 1);
        // The text after the colon is left open; which step meets the read-only folder first is
        // not what is tested.
        QVERIFY2(run.err.contains("orvane-cli: export: b/b.xml: PDF b/b.pdf not printed: "),
                 run.err.constData());
        QVERIFY(QFileInfo::exists(path("out/a/a.html")));
        QVERIFY(QFileInfo::exists(path("out/a/a.pdf")));
        QVERIFY(QFileInfo::exists(path("out/b/b.html")));
        QVERIFY(!QFileInfo::exists(path("out/b/b.pdf")));
        const QByteArray index = content_of(path("out/index.html"));
        QVERIFY(index.contains("href=\"a/a.pdf\""));
        QVERIFY(index.contains("href=\"b/b.html\""));
        QVERIFY(!index.contains("href=\"b/b.pdf\""));
    }

    // On a full disk a copy, a page or a PDF cut short is removed, each named with the
    // reason; what fits is exported and indexed. The disk: a file size limit of 1 MB for the
    // export and everything it starts (the browser too, so no PDF there), or, for root, a
    // file system of 1 MB holding the output folder.
    void a_full_disk_leaves_no_truncated_file_data() {
        QTest::addColumn<bool>("full_file_system");
        QTest::newRow("file size limit") << false;
        QTest::newRow("full file system") << true;
    }
    void a_full_disk_leaves_no_truncated_file() {
        QFETCH(bool, full_file_system);
        write("src/small.xml", "<small/>");
        // 14 bytes of tags and 1,100,000 letters exceed the limit of 1,048,576 bytes, and the page
        // made from them is larger still. The document therefore fails twice, as a copy and as a
        // page, while small.xml fits easily.
        write("src/large.xml",
              "<r>" + std::string(300'000, 'x') + "<i>" + std::string(800'000, 'y') + "</i></r>");
        write("src/attachment.bin", std::string(3 << 20, 'z'));
        QVERIFY(QDir().mkpath(path("full")));
        QStringList arguments{"export", path("src"), path("full/out"), "--jobs", "2"};
        // Unmounted however the test ends.
        struct Mount {
            // Stays empty until the mount has succeeded, so the destructor unmounts nothing when a
            // skip or a failed check ends the test earlier. It runs before cleanup() removes the
            // scratch folder.
            QString folder;
            ~Mount() {
                if (!folder.isEmpty()) {
                    QProcess::execute("umount", {folder});
                }
            }
        } mount;
        CliRun run;
        if (full_file_system) {
            if (!platform::running_as_administrator()) {
                QSKIP("mounting a small file system takes root");
            }
            // Mounted on the parent of the output folder, because the export is to create full/out
            // itself and finds it empty.
            if (QProcess::execute("mount",
                                  {"-t", "tmpfs", "-o", "size=1m", "tmpfs", path("full")}) != 0) {
                QSKIP("this system lets no tmpfs be mounted");
            }
            mount.folder = path("full");
            // The script's PDF is about 3 MB, more than the whole file system holds. Only
            // small.xml has a page to print, so one PDF failure is added to the list.
            arguments << "--pdf"
                      << "--browser"
                      << fake_browser("large-pdf.sh",
                                      "{ printf '%%PDF-1.4 fake\\n'; head -c "
                                      "3000000 /dev/zero; } > \"$out\"");
            run = run_cli(arguments, environment());
        } else {
            // Child processes inherit a file size limit, which is how it reaches the export. The
            // object lives in this block, for the one run; lowered() makes sure the limit took
            // effect, as the test would otherwise prove nothing.
            const platform::test_support::FileSizeLimit limit(1 << 20);
            QVERIFY(limit.lowered());
            run = run_cli(arguments, environment());
        }
        QCOMPARE(run.exit_code, 1);
        QList<QByteArray> failed{"large.xml: cannot copy", "attachment.bin: cannot copy",
                                 "large.xml: page large.html not written"};
        if (full_file_system) {
            failed << "small.xml: PDF small.pdf not printed: cannot write the PDF";
        }
        // The system's own texts for the two errors: one for a full file system, one for a file
        // beyond the process's size limit.
        const QByteArray reason = full_file_system ? "No space left on device" : "File too large";
        for (const QByteArray& line : failed) {
            const QByteArray message = "orvane-cli: export: " + line + ": " + reason +
                                       " (the incomplete file was removed)\n";
            QVERIFY2(run.err.contains(message), run.err.constData());
        }
        // The complete list of files, so a shortened copy or page left behind under any name would
        // fail here.
        QCOMPARE(QDir(path("full/out")).entryList(QDir::Files),
                 QStringList({"index.html", "small.html", "small.xml"}));
        const QByteArray index = content_of(path("full/out/index.html"));
        QVERIFY(index.contains("href=\"small.html\""));
        QVERIFY(!index.contains("large") && !index.contains("small.pdf"));
    }

    void without_a_browser_nothing_is_written_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("variable");  // ORVANE_BROWSER, "-" to leave it unset
        QTest::addColumn<QString>("search_path");
        // PATH is kept as it is in this row and the next. A browser installed there must not be
        // used in place of the one that was named.
        QTest::newRow("--browser names no file")
            << QStringList{"--browser", "/nonexistent/chromium"} << "-"
            << QString::fromLocal8Bit(qgetenv("PATH"));
        QTest::newRow("ORVANE_BROWSER names no program")
            << QStringList{} << "no-such-browser-here" << QString::fromLocal8Bit(qgetenv("PATH"));
        QTest::newRow("none on PATH") << QStringList{} << "-"
                                      << "/nonexistent";
    }
    void without_a_browser_nothing_is_written() {
        QFETCH(QStringList, options);
        QFETCH(QString, variable);
        QFETCH(QString, search_path);
        // The local variable has the same name as the member function and hides it, so the call
        // needs this->.
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("PATH"), search_path);
        if (variable != "-") {
            environment.insert(QStringLiteral("ORVANE_BROWSER"), variable);
        }
        const CliRun run =
            run_cli(QStringList{"export", path("notices.zip"), path("out"), "--pdf"} + options,
                    environment);
        // The output folder must not exist afterwards, so the browser has to be looked up before
        // the export creates anything.
        QCOMPARE(run.exit_code, 2);
        QVERIFY2(run.err.contains("browser"), run.err.constData());
        QVERIFY(!QFileInfo::exists(path("out")));
    }

    void refusals_before_anything_is_written_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("missing source") << "missing.zip" << 2 << QByteArray("missing.zip");
        // A source that cannot be read gives 2, while an intact archive without documents gives 1.
        QTest::newRow("damaged archive") << "damaged.zip" << 2 << QByteArray("damaged.zip");
        QTest::newRow("no XML file")
            << "empty.zip" << 1 << QByteArray("orvane-cli: export: no XML files found\n");
    }
    void refusals_before_anything_is_written() {
        QFETCH(QString, source);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, message);
        std::string damaged = notices_archive;
        // A ZIP's central directory stands at its end, so half the file has lost it and cannot be
        // listed.
        damaged.resize(damaged.size() / 2);
        write("damaged.zip", damaged);
        // Both archives are made for every row; missing.zip is never written, which is that row's
        // point.
        write("empty.zip", zip_of({{"readme.txt", "no documents"}}));
        const CliRun run = run_cli({"export", path(source), path("out")}, environment());
        QCOMPARE(run.exit_code, exit_code);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(!QFileInfo::exists(path("out")));
        QCOMPARE(
            QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    void an_output_folder_that_is_not_empty_is_refused() {
        // Creates the output folder along with a file in it. The file has to be the only thing
        // there after the refusal.
        write("out/mine.txt", "keep");
        const CliRun run = run_cli({"export", path("notices.zip"), path("out")}, environment());
        QCOMPARE(run.exit_code, 2);
        QVERIFY(run.err.contains("not empty"));
        QCOMPARE(snapshot(path("out")).keys(), QStringList{"mine.txt"});
    }

    // The export's index and pages keep their names; a source file holding one is copied
    // under another name, reported, and the export is complete.
    void the_exports_own_files_keep_their_names_data() {
        QTest::addColumn<QStringList>("sources");  // written with their own name as content
        QTest::addColumn<QStringList>("moves");    // "NAME>COPY", in the order reported
        QTest::addColumn<QStringList>("owners");   // what took each name
        QTest::newRow("the source's index")
            << QStringList{"index.html", "doc.xml"} << QStringList{"index.html>index.package.html"}
            << QStringList{"the export's index"};
        QTest::newRow("a page beside its document")
            << QStringList{"sub/a.xml", "sub/a.html"}
            << QStringList{"sub/a.html>sub/a.package.html"} << QStringList{"the page of sub/a.xml"};
        // Both first choices exist in the source, so the copies get -2: a.package.html is taken,
        // a.html becomes a.package-2.html. The files already called .package keep their names.
        QTest::newRow("the new name taken too")
            << QStringList{"a.xml", "a.html", "a.package.html", "index.html", "index.package.html"}
            << QStringList{"a.html>a.package-2.html", "index.html>index.package-2.html"}
            << QStringList{"the page of a.xml", "the export's index"};
        // a.XML sorts first: its page moves a.html aside, where a.package.xml's page then goes.
        QTest::newRow("moved again by a later page")
            << QStringList{"a.XML", "a.html", "a.package.xml"}
            << QStringList{"a.html>a.package-2.html"} << QStringList{"the page of a.XML"};
    }
    void the_exports_own_files_keep_their_names() {
        QFETCH(QStringList, sources);
        QFETCH(QStringList, moves);
        QFETCH(QStringList, owners);
        // Every file that is not XML holds its own original name, so a copy can be recognized
        // wherever it ends up.
        for (const QString& source : sources) {
            write("src/" + source,
                  source.endsWith(".xml", Qt::CaseInsensitive) ? "<doc/>" : source.toStdString());
        }
        const CliRun run = run_cli({"export", path("src"), path("out")}, environment());
        QCOMPARE(run.exit_code, 0);
        // The source's index.html holds nothing but its name, so the heading shows that the
        // export's own index has the place.
        QVERIFY2(content_of(path("out/index.html")).contains("<h1>オルヴァン</h1>"),
                 run.err.constData());
        QByteArrayList reported;
        for (const QByteArray& line : run.err.split('\n')) {
            if (line.startsWith("orvane-cli: export: renamed ")) {
                reported.append(line);
            }
        }
        QByteArrayList expected;
        for (qsizetype i = 0; i < moves.size(); ++i) {
            const QStringList move = moves[i].split('>');
            // For "a.html>a.package-2.html" the copy must contain "a.html", the name it had in the
            // source.
            QCOMPARE(content_of(path("out/" + move[1])), move[0].toUtf8());
            // The page that took the name is known by its print button. The index has none and was
            // checked by its heading above.
            if (move[0] != "index.html") {
                QVERIFY(content_of(path("out/" + move[0])).contains(button_label));
            }
            expected.append("orvane-cli: export: renamed " + move[0].toUtf8() + ": copied as " +
                            move[1].toUtf8() + "; the name belongs to " + owners[i].toUtf8());
        }
        QCOMPARE(reported, expected);
        for (const QString& source : sources) {
            // The appended ">" makes the whole name count: a.html is found moved in
            // "a.html>a.package-2.html", while a.package.html is not.
            const bool moved = std::ranges::any_of(
                moves, [&](const QString& move) { return move.startsWith(source + ">"); });
            if (!moved && !source.endsWith(".xml", Qt::CaseInsensitive)) {
                QCOMPARE(content_of(path("out/" + source)), source.toUtf8());
            }
        }
    }

    // What no renaming solves stays out and is reported: a page named like a folder of the
    // source, two documents with one page, an archive whose folder is there.
    void outputs_that_would_take_a_folder_or_each_other_are_left_out() {
        // Three clashes: doc.xml needs doc.html, which is a folder; pair.xml and pair.XML both
        // need pair.html; a.zip needs the folder a. The pair takes a file system that tells upper
        // from lower case.
        write("src/doc.xml", "<doc/>");
        write("src/doc.html/own.txt", "the user's folder");
        write("src/pair.xml", "<lower/>");
        write("src/pair.XML", "<upper/>");
        write("src/a.zip", zip_of({{"x.xml", "<x/>"}}));
        write("src/a/own.txt", "the user's folder");
        const CliRun run = run_cli({"export", path("src"), path("out")}, environment());
        // Leaving something out makes the exit code 1, whereas a renamed copy still gives 0.
        QCOMPARE(run.exit_code, 1);
        QCOMPARE(snapshot(path("out/doc.html")).keys(), QStringList{"own.txt"});
        QCOMPARE(snapshot(path("out/a")).keys(), QStringList{"own.txt"});
        QVERIFY(QFileInfo::exists(path("out/a.zip")));
        QVERIFY(QFileInfo::exists(path("out/pair.html")));
        QVERIFY(QFileInfo::exists(path("out/pair.XML")));
        QVERIFY(content_of(path("out/index.html")).contains("<h1>オルヴァン</h1>"));
        for (const char* subject : {"doc.html", "a.zip", "pair.html"}) {
            QVERIFY2(run.err.contains("orvane-cli: export: " + QByteArray(subject) + ": "),
                     subject);
        }
        QVERIFY(!run.err.contains("renamed"));
    }

    void archives_are_followed_four_levels_deep() {
        std::string archive = zip_of({{"deepest.xml", "<five/>"}});
        // Builds from the inside out, so the number in a name is the depth at which it lies:
        // nested.zip holds doc1.xml and level1.zip, level1.zip holds doc2.xml and level2.zip, and
        // so on to level5.zip with deepest.xml.
        for (int level = 5; level >= 1; --level) {
            const std::string number = std::to_string(level);
            archive = zip_of({{"doc" + number + ".xml", "<level>" + number + "</level>"},
                              {"level" + number + ".zip", archive}});
        }
        write("nested.zip", archive);
        const CliRun run = run_cli({"export", path("nested.zip"), path("out")}, environment());
        QCOMPARE(run.exit_code, 1);
        QString folder = path("out");
        // Goes down one folder per step: out/level1 must hold doc2.html, and
        // out/level1/level2/level3/level4 must hold doc5.html. folder then stays at the fourth
        // level for the checks on level5.zip.
        for (int level = 1; level <= 4; ++level) {
            folder += QStringLiteral("/level%1").arg(level);
            QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/doc%1.html").arg(level + 1)),
                     qPrintable(folder));
        }
        // The archive that is one level too deep is still copied as a file; it is just not
        // unpacked, and the run ends with 1.
        QVERIFY(QFileInfo::exists(folder + "/level5.zip"));
        QVERIFY(!QFileInfo::exists(folder + "/level5"));
        QVERIFY2(run.err.contains("level4/level5.zip: archive nested more than 4 levels deep"),
                 run.err.constData());
    }

    void links_are_copied_only_as_files_inside_the_source() {
        write("src/inside.xml", "<inside/>");
        write("src/sub/data.txt", "data");
        write("outside.txt", "outside the source");
        // Three kinds of link: to a file inside the source, to a file outside it, and to a folder
        // inside it. The first becomes an ordinary file with a page of its own, and the other two
        // are reported as skipped without making the export fail.
        QVERIFY(QFile::link(path("src/inside.xml"), path("src/link.xml")));
        QVERIFY(QFile::link(path("outside.txt"), path("src/out-link.txt")));
        QVERIFY(QFile::link(path("src/sub"), path("src/dir-link")));
        const CliRun run = run_cli({"export", path("src"), path("out")}, environment());
        QCOMPARE(run.exit_code, 0);
        QVERIFY(!QFileInfo(path("out/link.xml")).isSymLink());
        QCOMPARE(content_of(path("out/link.xml")), QByteArray("<inside/>"));
        QVERIFY(QFileInfo::exists(path("out/link.html")));
        QVERIFY(!QFileInfo::exists(path("out/out-link.txt")));
        // exists() follows a link and is false for a dangling one, so isSymLink() is asked too;
        // otherwise a copied link with a broken target would go unnoticed.
        QVERIFY(!QFileInfo(path("out/dir-link")).exists() &&
                !QFileInfo(path("out/dir-link")).isSymLink());
        QVERIFY(run.err.contains("skipped out-link.txt: "));
        QVERIFY(run.err.contains("skipped dir-link: "));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class is defined in this
// .cpp, so the code moc generates for its slots has to be included below it.
QTEST_GUILESS_MAIN(CliExportTest)
#include "test_cli_export.moc"
