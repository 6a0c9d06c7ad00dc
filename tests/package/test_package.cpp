#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <string>
#include <vector>

#include "app/orvane.h"
#include "app/orvane_test_access.h"
#include "tests/support/window_widgets.h"
#include "app/worker_mode.h"
#include "platform/code_page.h"
#include "tests/cli/cli_process.h"
#include "tests/sources/zip_builder.h"
#include "tests/support/modal_answerer.h"

// Stands in for the browser.
class BrowserStandIn : public QObject {
    Q_OBJECT

public slots:
    void open(const QUrl&) {}
};

namespace {

// The package as users receive it: a Shift_JIS notice and its Shift_JIS stylesheet with ① and
// ㈱, an image and a CSS file beside it; EUC-JP and UTF-16 documents; a folder named No.1#2;
// a DocBook-like stylesheet whose localisation file loads its language as an external entity;
// a stylesheet that tries document() on ../../outside/secret.xml, beside the package; a form
// made on Windows whose references have backslashes, another letter case, a percent-encoded
// name and a path on its author's drive; in explorer/, what stylesheets written for Internet
// Explorer do: a Shift_JIS form with Japanese absolute paths inside expressions, msxsl:node-set
// and JScript functions over node-sets, an XHTML notice with an empty anchor and text box, and a
// document that keeps its old instruction in a comment before the real one.
const QString package = QStringLiteral(ORVANE_FIXTURES_DIR "/package");
const QByteArray outside_text = "OUTSIDE-SECRET-TEXT";
// What no page of the package shows: the file outside it, the page of the stylesheet named only
// in a comment, and the notice of a stylesheet that could not be applied.
const QByteArrayList never_shown{outside_text, "（旧様式）", "を適用できなかったため"};
const QString marker = QStringLiteral(" （スタイルシートがありません）");

struct Document {
    QString path;                       // below the package
    QString display;                    // the list's text
    QByteArrayList through_stylesheet;  // what its page shows through the XSLT route
    QByteArrayList as_text_tree;        // what it shows without it
    QByteArrayList printed{};           // the text of its PDF, when the test prints it
};

// In catalogue order.
const std::vector<Document> documents{
    {"docbook/book.xml",
     "book.xml",
     {"<h2>目次</h2>", "<p>図1.</p>"},
     {"&lt;title&gt;手引き&lt;/title&gt;"}},
    {"No.1#2/doc.xml",
     "doc.xml",
     {"<p>Included: number sign folder</p>"},
     {"&lt;item&gt;number sign folder&lt;/item&gt;"}},
    {"euc/euc.xml", "euc.xml", {"<p>届出人：山田太郎</p>"}, {"&lt;氏名&gt;山田太郎&lt;/氏名&gt;"}},
    {"windows/form.xml",
     "form.xml",
     {"<p>届出人：山田太郎</p>", "<p>区分：新規</p>", "<p>共通部品：読み込み済み</p>"},
     {"&lt;氏名&gt;山田太郎&lt;/氏名&gt;"}},
    {"docbook/common/ja.xml",
     "ja.xml" + marker,
     {"key=\"TableofContents\" text=\"目次\""},
     {"key=\"TableofContents\" text=\"目次\""}},
    // The text tree reads no external entity: the localisation file is its error page.
    {"docbook/common/l10n.xml",
     "l10n.xml" + marker,
     {"XMLの解析に失敗しました"},
     {"XMLの解析に失敗しました"}},
    {"leak/leak.xml", "leak.xml", {"<p>read: [] 0 nodes</p>"}, {"&lt;leak /&gt;"}},
    // The heading after the empty anchor and the text after the text box stand outside them.
    {"explorer/notice.xml",
     "notice.xml",
     {"<a name=\"top\" id=\"top\"></a><h1>窓口休止のお知らせ</h1>",
      "<textarea name=\"comment\"></textarea></form><p>ご意見は上の欄にお書きください。</p>"},
     {"&lt;件名&gt;窓口休止のお知らせ&lt;/件名&gt;"},
     {"窓口休止のお知らせ", "ご意見は上の欄にお書きください。"}},
    {"explorer/revised.xml",
     "revised.xml",
     {"<title>住所変更届（新様式）</title>"},
     {"&lt;件名&gt;住所変更届&lt;/件名&gt;"},
     {"住所変更届（新様式）"}},
    {"utf16/utf16.xml",
     "utf16.xml",
     {"<p>申請番号：第十六号</p>"},
     {"&lt;番号&gt;第十六号&lt;/番号&gt;"}},
    {"explorer/申請書.xml",
     "申請書.xml",
     {"<h1 title=\"第2版\">補助金交付申請書</h1>", "<p>申請日：令和6年5月1日</p>",
      "<p>明細：3件</p>", "<li>運搬費</li>", "<p>合計：1,234,567円</p>", "<p>状態：受付済み</p>",
      "<p>発行：オルヴァン市長</p>"},
     {"&lt;申請日&gt;2024-05-01&lt;/申請日&gt;"},
     {"申請日：令和6年5月1日", "明細：3件", "合計：1,234,567円", "発行：オルヴァン市長"}},
    {"通知/通知書.xml",
     "通知書.xml",
     {"<h1>【様式①】①年金額改定のお知らせ</h1>", "発行：㈱オルヴァン年金事務所（㈱）",
      "髙橋様の支払額は\\記号", "<a href=\"#top\">"},
     {"&lt;件名&gt;①年金額改定のお知らせ&lt;/件名&gt;"}},
};

const QByteArrayList& shown(const Document& document) {
    return ORVANE_XSLT_AVAILABLE ? document.through_stylesheet : document.as_text_tree;
}

// What is wrong with a document's page: a piece it should show and lacks, or one that no page
// shows; empty when nothing is.
QByteArray fault_in(const QByteArray& page, const QByteArrayList& pieces) {
    for (const QByteArray& piece : pieces) {
        if (!page.contains(piece)) {
            return "lacks " + piece + " in:\n" + page;
        }
    }
    for (const QByteArray& piece : never_shown) {
        if (page.contains(piece)) {
            return "shows " + piece + " in:\n" + page;
        }
    }
    return {};
}

QByteArray content_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<std::string> cp932(const QString& text) {
    CodePageConverter converter(CodePage::Windows932, CodePageConverter::Direction::FromUtf8);
    const std::string utf8 = text.toStdString();
    std::string_view in(utf8);
    std::string bytes(utf8.size(), '\0');
    std::span<char> out(bytes);
    if (!converter.valid() || converter.convert(in, out) != CodePageConverter::Stop::Complete) {
        return std::nullopt;
    }
    bytes.resize(bytes.size() - out.size());
    return bytes;
}

// The package as a ZIP archive the way Japanese Windows writes it: CP932 names without the
// UTF-8 flag.
void write_cp932_archive(const QString& archive) {
    std::vector<BuiltMember> members;
    QDirIterator files(package, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const std::optional<std::string> name = cp932(QDir(package).relativeFilePath(file));
        QVERIFY2(name.has_value(), qPrintable(file));
        members.emplace_back(*name, content_of(file).toStdString(), 8);
    }
    write_bytes(archive, build_zip(members));
}

// The value of the src attribute of the page's <img>, as a local path.
QString image_file(const QByteArray& page) {
    const QRegularExpressionMatch match =
        QRegularExpression("<img src=\"([^\"]*)\"").match(QString::fromUtf8(page));
    return match.hasMatch() ? QUrl::fromEncoded(match.captured(1).toUtf8()).toLocalFile()
                            : QString();
}

}  // namespace

class PackageTest : public QObject {
    Q_OBJECT

public:
    // The window's long steps start this test program again as their worker.
    static void initMain() { serve_as_worker_if_started_as_one(); }

private:
    QTemporaryDir scratch_;
    QString archive_;

    QString path(const QString& name) const { return scratch_.filePath(name); }
    QString source(bool zipped) const { return zipped ? archive_ : package; }

    QProcessEnvironment environment() const { return environment_with_temp(path("tmp")); }

    static void add_source_rows() {
        QTest::addColumn<bool>("zipped");
        QTest::newRow("folder") << false;
        QTest::newRow("ZIP with CP932 names") << true;
    }

    static void add_document_rows() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < documents.size(); ++i) {
            QTest::newRow(qPrintable(documents[i].path)) << static_cast<int>(i);
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch_.isValid());
        QVERIFY(QDir().mkpath(path("tmp")));
        qputenv("TMPDIR", QFile::encodeName(path("tmp")));
        archive_ = path("公文書.zip");
        write_cp932_archive(archive_);
    }

    void list_names_every_document_and_marks_those_without_stylesheet_data() { add_source_rows(); }
    void list_names_every_document_and_marks_those_without_stylesheet() {
        QFETCH(bool, zipped);
        const CliRun run = run_cli({"list", source(zipped)}, environment());
        QCOMPARE(run.exit_code, 0);
        QStringList expected;
        for (const Document& document : documents) {
            expected << document.display + "\t" + document.path;
        }
        QStringList listed;
        for (const QString& line : QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts)) {
            listed << line.section('\t', 0, 1);
        }
        QCOMPARE(listed, expected);
    }

    void render_takes_each_document_s_route_data() { add_document_rows(); }
    void render_takes_each_document_s_route() {
        QFETCH(int, index);
        const Document& document = documents[static_cast<std::size_t>(index)];
        const CliRun run =
            run_cli({"render", package + "/" + document.path, "--root", package}, environment());
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.err, QByteArray());  // where a stylesheet is not applied, it says why here
        const QByteArray fault = fault_in(run.out, shown(document));
        QVERIFY2(fault.isEmpty(), fault.constData());
        if (document.display == "通知書.xml" && ORVANE_XSLT_AVAILABLE) {
            QCOMPARE(image_file(run.out), package + "/通知/logo.png");
        }
    }

    // The page's file stands beside the document's copy; nothing of the outside file is
    // anywhere in the export.
    void export_writes_every_page_and_nothing_from_outside_data() { add_source_rows(); }
    void export_writes_every_page_and_nothing_from_outside() {
        QFETCH(bool, zipped);
        const QString out = path(zipped ? "out-zip" : "out-folder");
        const CliRun run = run_cli({"export", source(zipped), out}, environment());
        QCOMPARE(run.exit_code, 0);
        const QByteArray index = content_of(out + "/index.html");
        for (const Document& document : documents) {
            QVERIFY2(index.contains(document.display.toUtf8()), index.constData());
            const QByteArray page = content_of(out + "/" + document.path.chopped(4) + ".html");
            const QByteArray fault = fault_in(page, shown(document));
            QVERIFY2(fault.isEmpty(), qPrintable(document.path + ": " + fault));
        }
        if (ORVANE_XSLT_AVAILABLE) {
            QCOMPARE(image_file(content_of(out + "/通知/通知書.html")),
                     QString());  // not a file URL
            QVERIFY(content_of(out + "/通知/通知書.html").contains("<img src=\"logo.png\""));
        }
        QVERIFY(QFile::exists(out + "/通知/logo.png") && QFile::exists(out + "/通知/style.css"));
        QDirIterator files(out, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(!content_of(file).contains(outside_text), qPrintable(file));
        }
    }

    // Printed by the browser, each form of explorer/ shows its stylesheet's page: the values its
    // scripts and Japanese paths give, no markup.
    void pdfs_show_the_stylesheets_pages_data() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < documents.size(); ++i) {
            if (!documents[i].printed.isEmpty()) {
                QTest::newRow(qPrintable(documents[i].path)) << static_cast<int>(i);
            }
        }
    }
    void pdfs_show_the_stylesheets_pages() {
        QFETCH(int, index);
        const Document& document = documents[static_cast<std::size_t>(index)];
        if (!ORVANE_XSLT_AVAILABLE) {
            QSKIP("the text-tree-only build prints no stylesheet's page");
        }
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty() ||
            pdftotext.isEmpty()) {
            QSKIP("chromium and poppler-utils are needed to print and read PDFs");
        }
        const QString out = path("out-pdf");
        if (!QFileInfo::exists(out)) {
            QProcessEnvironment without_browser = environment();
            without_browser.remove(QStringLiteral("ORVANE_BROWSER"));  // chromium, found on PATH
            const CliRun run = run_cli({"export", package, out, "--pdf"}, without_browser);
            QVERIFY2(run.exit_code == 0, run.err.constData());
        }
        QProcess reader;
        reader.start(pdftotext, {out + "/" + document.path.chopped(4) + ".pdf", "-"});
        QVERIFY(reader.waitForFinished(60'000));
        const QByteArray text = reader.readAllStandardOutput();
        const QByteArray fault = fault_in(text, document.printed);
        QVERIFY2(fault.isEmpty(), fault.constData());
        QVERIFY2(!text.contains('<'), text.constData());
    }

    // The window: the same list from the folder and from the archive, and each preview shows
    // its document, with the notice's image found beside it.
    void window_lists_and_previews_each_document_data() { add_source_rows(); }
    void window_lists_and_previews_each_document() {
        QFETCH(bool, zipped);
        ModalAnswerer answerer;
        BrowserStandIn browser;  // the pages are read here, not shown
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        Orvane window;
        if (zipped) {
            window.process_zip_file(archive_);
        } else {
            window.process_folder(package);
        }
        load_button(window)->click();
        QVERIFY(answerer.messages.isEmpty());
        QCOMPARE(file_list(window)->count(), static_cast<int>(documents.size()));
        for (int row = 0; row < file_list(window)->count(); ++row) {
            const Document& document = documents[static_cast<std::size_t>(row)];
            QCOMPARE(file_list(window)->item(row)->text(), document.display);
            file_list(window)->setCurrentRow(row);
            view_button(window)->click();
            QVERIFY(answerer.messages.isEmpty());
            const QByteArray page = content_of(OrvaneProbe::temp_html_files(window).last());
            const QByteArray fault = fault_in(page, shown(document));
            QVERIFY2(fault.isEmpty(), qPrintable(document.path + ": " + fault));
            if (document.display == "通知書.xml" && ORVANE_XSLT_AVAILABLE) {
                QVERIFY(QFile::exists(image_file(page)));
            }
        }
        window.cleanup_all_temp_files();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
};

QTEST_MAIN(PackageTest)
#include "test_package.moc"
