/*
 * Tests the path from an XML file in the window's list to a preview page opened in the browser.
 * The first tests call file_url and write_preview_file directly; the later ones build a
 * LaunchFixture, press the view button and then inspect the recorded page paths, the files on
 * disk, the URLs handed to the browser, the messages shown and the badge of step 4. The temporary
 * directory variable and the handler for file URLs belong to the whole process, so each test
 * changes them through objects that put them back when they go out of scope.
 */
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cstdio>
#include <optional>
#include <string>
#include <filesystem>

#include "app/orvane.h"
#include "app/orvane_test_access.h"
#include "tests/support/window_widgets.h"
#include "app/startup.h"
#include "app/worker_mode.h"
#include "app/theme.h"
#include "platform/native_path.h"
#include "platform/temp_dir.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"
#include "preview/page_generation.h"
#include "preview/preview_file.h"
#include "tests/support/modal_answerer.h"
#include "tests/support/step_watch.h"
#include "tests/support/temp_variable.h"

namespace {

// Turns a Qt path into the byte string that the preview functions take, in the system's own
// encoding.
std::string native(const QString& path) {
    return encode_native_path(path).toStdString();
}

// Looks in this folder only, not below it, and returns absolute paths so that they can be compared
// with the paths the window records.
QStringList html_files_in(const QString& folder) {
    QStringList paths;
    for (const QFileInfo& info : QDir(folder).entryInfoList({"*.html"}, QDir::Files)) {
        paths << info.absoluteFilePath();
    }
    return paths;
}

#ifndef Q_OS_WIN  // On Windows a preview file takes its access list from the user's own folder.
// Returns 0 when the file cannot be examined, so a missing file never passes for 0600. The mask
// keeps the set-id and sticky bits too, which makes a comparison with 0600 exact.
unsigned permission_bits(const QString& path) {
    std::error_code error;
    const auto status = std::filesystem::status(encode_native_path(path).toStdString(), error);
    return error ? 0U : static_cast<unsigned>(status.permissions()) & 07777U;
}
#endif

#if ORVANE_XSLT_AVAILABLE
#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__)
// Half the machine's memory, as the system counts it.
qulonglong half_the_physical_memory() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // Read in one go, because files under /proc report a size of zero and cannot be read by their
    // size.
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        if (line.startsWith("MemTotal:")) {
            // Skips the 9 characters of "MemTotal:" and takes the first number, which is in units
            // of 1024 bytes. For "MemTotal: 16384000 kB" the result is 16384000 * 1024 / 2 =
            // 8388608000 bytes.
            return line.mid(9).simplified().split(' ').value(0).toULongLong() * 1024 / 2;
        }
    }
    return 0;
}
#endif

// A stylesheet that runs for hours: ten nested loops over ten nodes, writing nothing.
const QByteArray slow_document =
    "<?xml-stylesheet type=\"text/xsl\" href=\"slow.xsl\"?>"
    "<r><n/><n/><n/><n/><n/><n/><n/><n/><n/><n/></r>";
// "//n" selects from the document root whatever the current node is, so every level goes over all
// ten nodes again. Ten levels make 10^10 innermost passes. Fewer levels would shorten the run
// tenfold each and could let it end before the test cancels or kills it.
QByteArray slow_stylesheet() {
    QByteArray loops;
    for (int depth = 0; depth < 10; ++depth) {
        loops += "<xsl:for-each select=\"//n\">";
    }
    // The test is false on each pass, so the loops cost time without making the output grow.
    loops += "<xsl:if test=\"false()\">x</xsl:if>";
    for (int depth = 0; depth < 10; ++depth) {
        loops += "</xsl:for-each>";
    }
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:template match=\"/\"><html><body>" +
           loops + "</body></html></xsl:template></xsl:stylesheet>";
}
#endif

// Sets an environment variable for one test and puts the old value back.
class EnvironmentOverride {
public:
    // The members are initialised in the order they are declared, so the old value is read before
    // the body sets the new one. Overrides of the same variable may be nested: the inner one is
    // destroyed first and puts back the outer one's value.
    EnvironmentOverride(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        platform::test_support::set_environment(name, value.toStdString());
    }
    // A variable that was not set before is removed again, not left behind as an empty one; the
    // old value alone could not tell these two cases apart.
    ~EnvironmentOverride() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object. String literals do.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The files in `folder` apart from the record this run keeps of its temporary entries, which
// stands there while the run lasts.
QStringList files_left(const QString& folder) {
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.removeIf([](const QString& name) { return name.startsWith("orvane-run-"); });
    return files;
}

}  // namespace

// Stands in for the browser: records every URL the window asks to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by its name, given as a string in LaunchFixture. It must
    // therefore remain a slot named "open" that takes a QUrl; a renamed slot would still compile
    // but record nothing.
    void open(const QUrl& url) { urls << url; }
};

// A window with one listed XML file, a temporary directory of its own (with a space and
// Japanese letters in its name) and a browser that only records.
struct LaunchFixture {
    // The temporary directory is created and put into the environment before the window is
    // constructed, because tmpdir is declared before window. The XML file is written afterwards,
    // in the body, and its path goes into the list item by hand, so no folder scan is needed.
    explicit LaunchFixture(const QByteArray& xml = "<a><b>x</b></a>")
        : temp_dir(temp_root.filePath("プレビュー 一時")),
          tmpdir(temp_dir_variable, created(temp_dir)),
          xml_path(documents.filePath("申請書.xml")) {
        QFile file(xml_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(xml);
        }
        auto* item = new QListWidgetItem(QStringLiteral("申請書.xml"));
        // The item's text is only what the user sees; the path travels in Qt::UserRole. A test can
        // clear it to get an item without a path.
        item->setData(Qt::UserRole, xml_path);
        file_list(window)->addItem(item);
        // The handler is registered for the whole process and holds a plain pointer to the
        // recorder. Only file URLs are diverted to it.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    }
    // A destructor's body runs before the members are destroyed, so the handler is gone before the
    // recorder it points to.
    ~LaunchFixture() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Needs at least one item in the list; item(0) is null when the list is empty.
    void select() { file_list(window)->item(0)->setSelected(true); }

    // The style sheet stands for the state of step 4: tests compare it with the theme's sheet for
    // a state, or with a copy taken before the action.
    QString step4_badge() const { return step_number(window, 4)->styleSheet(); }

    // Creates the directory and returns its encoded path in one expression, so that the
    // initialiser of tmpdir can do both. It is static because it runs while the fixture is still
    // being constructed.
    static QByteArray created(const QString& path) {
        QDir().mkpath(path);
        return encode_native_path(path);
    }

    // The order of these members matters. Each may use the ones above it, and destruction runs the
    // other way: the window goes first, then the environment variable is restored, and the two
    // temporary directories are deleted last.
    QTemporaryDir documents;
    QTemporaryDir temp_root;
    QString temp_dir;
    EnvironmentOverride tmpdir;
    QString xml_path;
    Orvane window;
    UrlRecorder browser;
    ModalAnswerer answerer;
};

// QtTest calls the static initMain before it creates the application object, so a process started
// as a worker is dealt with before any test runs. Each test that needs a window builds its own
// LaunchFixture, which keeps recorded pages, URLs and messages from reaching the next test.
class PreviewLaunchTest : public QObject {
    Q_OBJECT

public:
    // The window's long steps start this test program again as their worker.
    static void initMain() { serve_as_worker_if_started_as_one(); }

private slots:
    void file_url_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("plain path under /tmp")
            << "/tmp/orvane-preview-a1.html" << QByteArray("file:///tmp/orvane-preview-a1.html");
        QTest::newRow("space and Japanese")
            << "/tmp/a b/日本.html" << QByteArray("file:///tmp/a%20b/%E6%97%A5%E6%9C%AC.html");
        // Left as they are, "#" would begin a fragment, "?" a query and "%" an escape, and the
        // browser would look for another file. They become %23, %3F and %25.
        QTest::newRow("characters with a meaning in URLs")
            << "/tmp/#1?x%.html" << QByteArray("file:///tmp/%231%3Fx%25.html");
    }
    void file_url() {
        QFETCH(QString, path);
        QFETCH(QByteArray, url);
        // The leading "::" is needed because this test has the same name as the function it tests
        // and would hide it.
        QCOMPARE(QByteArray::fromStdString(::file_url(native(path))), url);
        // Decodes the expected URL as well, so the table itself is checked: the path must come
        // back unchanged.
        QCOMPARE(QUrl::fromEncoded(url).toLocalFile(), path);
    }

    // Writes the same page twice to show that the name does not depend on the content: both files
    // must exist side by side, each directly in the temporary directory.
    void preview_file_is_new_private_utf8() {
        QTemporaryDir temp;
        EnvironmentOverride tmpdir(temp_dir_variable, encode_native_path(temp.path()));
        const std::string page = "\n<p>日本語</p>\n</html>";
        const auto write_page = [&](PageSink& sink) {
            sink.write(page);
        };
        const Result<std::string> first = write_preview_file(write_page);
        const Result<std::string> second = write_preview_file(write_page);
        QVERIFY(first && second);
        QVERIFY(*first != *second);
        for (const std::string& path : {*first, *second}) {
            const QString name = decode_native_path(QByteArray::fromStdString(path));
            // Both sides go through Qt's absolute path form, so a difference in separators alone
            // does not fail the test.
            QCOMPARE(QFileInfo(name).absolutePath(), QDir(temp.path()).absolutePath());
            QVERIFY(name.endsWith(".html"));
#ifndef Q_OS_WIN
            QCOMPARE(permission_bits(name), 0600U);
#endif
            QFile file(name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QByteArray written = QByteArray::fromStdString(page);
#ifdef Q_OS_WIN
            // Every line feed is written as the platform's line ending.
            written.replace("\n", "\r\n");
#endif
            QCOMPARE(file.readAll(), written);
        }
    }

    void preview_file_failures_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("temp_dir_missing");
        QTest::addColumn<QString>("description");  // empty: any
        QTest::newRow("temporary directory missing")
            << QByteArray("<p/>") << true
            << QString::fromUtf8(missing_temp_dir.data(), missing_temp_dir.size());
        // The byte 0xFF occurs nowhere in valid UTF-8, so this page fails at any position. The row
        // leaves the description empty and only requires some message.
        QTest::newRow("page not UTF-8") << QByteArray("<p>\xff</p>") << false << QString();
    }
    void preview_file_failures() {
        QFETCH(QByteArray, page);
        QFETCH(bool, temp_dir_missing);
        QFETCH(QString, description);
        QTemporaryDir temp;
        // The missing folder lies inside an existing one, so the last check can still list the
        // parent and see that nothing was written there instead.
        const QString folder = temp_dir_missing ? temp.filePath("missing") : temp.path();
        EnvironmentOverride tmpdir(temp_dir_variable, encode_native_path(folder));
        const Result<std::string> written =
            write_preview_file([&](PageSink& sink) { sink.write(page.toStdString()); });
        QVERIFY(!written);
        QVERIFY(!written.failure().empty());
        if (!description.isEmpty()) {
            QCOMPARE(QString::fromStdString(written.failure()), description);
        }
        QCOMPARE(files_left(temp.path()), QStringList());
    }

    // A disk that fills while the page is written (a file size limit of 1 MB here) leaves no
    // partial preview file behind.
    void preview_file_on_a_full_disk_is_removed() {
#ifdef _WIN32
        QSKIP("Windows has no file size limit to stand in for a full disk");
#else
        QTemporaryDir temp;
        EnvironmentOverride tmpdir(temp_dir_variable, encode_native_path(temp.path()));
        // 9 bytes repeated 300,000 times give 2,700,000 bytes, well over the limit of 1,048,576.
        // The write therefore fails part of the way through, when a file already exists and has to
        // be removed.
        const std::string page = QByteArray("<p>x</p>\n").repeated(300'000).toStdString();
        // Declared outside the block so that the result outlives the limit, which is in scope only
        // for the write. The optional allows a declaration without a value.
        std::optional<Result<std::string> > written;
        {
            const platform::test_support::FileSizeLimit limit(1 << 20);
            QVERIFY(limit.lowered());
            written = write_preview_file([&](PageSink& sink) { sink.write(page); });
        }
        QVERIFY(!*written);
        QVERIFY(!written->failure().empty());
        QCOMPARE(files_left(temp.path()), QStringList());
#endif
    }

    // The page reaches the file in pieces, which may cut a character in two.
    void preview_file_checks_utf8_across_pieces_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("written");
        // Each character takes 3 bytes, so this is 9 * 200,000 = 1,800,000 bytes. The "x" in the
        // first row moves the start of each character from offsets 0, 3, 6 to 1, 4, 7.
        const QByteArray kanji = QByteArray("日本語").repeated(200'000);
        QTest::newRow("characters across pieces") << "x" + kanji << true;
        // The two added bytes begin a character of three bytes. Nothing is wrong until the page
        // ends, so only a check made after the last piece can find this.
        QTest::newRow("a character cut off at the end") << kanji + "\xe6\x97" << false;
        QTest::newRow("an invalid byte after a megabyte") << kanji + "\xff" + kanji << false;
    }
    void preview_file_checks_utf8_across_pieces() {
        QFETCH(QByteArray, page);
        QFETCH(bool, written);
        QTemporaryDir temp;
        EnvironmentOverride tmpdir(temp_dir_variable, encode_native_path(temp.path()));
        const Result<std::string> path =
            write_preview_file([&](PageSink& sink) { sink.write(page.toStdString()); });
        // Here "written" is the expected outcome from the table, not the result of the call.
        QCOMPARE(bool(path), written);
        if (!written) {
            QCOMPARE(QByteArray::fromStdString(path.failure()),
                     QByteArray("The page is not valid UTF-8."));
            QCOMPARE(files_left(temp.path()), QStringList());
            return;
        }
        QFile file(decode_native_path(QByteArray::fromStdString(*path)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The page has no line feeds, so the bytes are the same on Windows too and no line endings
        // need converting.
        QCOMPARE(file.readAll(), page);
    }

    void two_clicks_write_two_files() {
        LaunchFixture fixture;
        fixture.select();
        // The second click comes without a new selection, so the first preview must leave the
        // selection and the button usable. All checks follow directly, which relies on click()
        // returning only when the preview is finished.
        view_button(fixture.window)->click();
        view_button(fixture.window)->click();

        QVERIFY(fixture.answerer.messages.isEmpty());
        const QStringList recorded = OrvaneProbe::temp_html_files(fixture.window);
        QCOMPARE(recorded.size(), 2);
        QVERIFY(recorded[0] != recorded[1]);
        QStringList on_disk = html_files_in(fixture.temp_dir);
        on_disk.sort();
        // In one notation: the window keeps the system's.
        QStringList sorted;
        for (const QString& file : recorded) {
            sorted.append(QDir::fromNativeSeparators(file));
        }
        sorted.sort();
        // Comparing the complete lists shows both that each recorded page exists and that no page
        // lies in the folder unrecorded, where the window would not know of it.
        QCOMPARE(on_disk, sorted);
        const std::string xml_path = encode_native_path(fixture.xml_path).toStdString();
        // The expected page is generated here from the same XML file, so the comparison below
        // covers the steps from the generated page to the file on disk.
        const QByteArray page = QByteArray::fromStdString(generate_html_content(
            xml_path, XSLT_AVAILABLE, folder_of(xml_path), PagePlace::Elsewhere));
        // The escaped tags show that the page displays the XML as text. Without this check, two
        // equal but useless pages would pass.
        QVERIFY(page.contains("&lt;b&gt;x&lt;/b&gt;"));
        QCOMPARE(fixture.browser.urls.size(), 2);
        for (qsizetype i = 0; i < recorded.size(); ++i) {
#ifndef Q_OS_WIN
            QCOMPARE(permission_bits(recorded[i]), 0600U);
#endif
            QFile file(recorded[i]);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray written = file.readAll();
#ifdef Q_OS_WIN
            // Every line feed is written as the platform's line ending.
            QCOMPARE(written, QByteArray(page).replace("\n", "\r\n"));
#else
            QCOMPARE(written, page);
            QVERIFY(!written.contains('\r'));
#endif
            // Page i must belong to URL i, so the order of opening is checked along with the
            // paths. The encoded form below proves that the space and the Japanese letters of the
            // folder name are escaped.
            QCOMPARE(fixture.browser.urls[i], QUrl::fromLocalFile(recorded[i]));
            QVERIFY(fixture.browser.urls[i].toEncoded().contains(
                "/%E3%83%97%E3%83%AC%E3%83%93%E3%83%A5%E3%83%BC%20%E4%B8%80%E6%99%82/"
                "orvane-preview-"));
        }
        QCOMPARE(fixture.step4_badge(), theme::step_badge_sheet(StepState::Completed));
        QCOMPARE(step_title(fixture.window, 4)->styleSheet(),
                 theme::step_title_sheet(StepState::Completed));
    }

    // The end tag of "b" is missing. Such a file still counts as a preview: an error page is
    // written, recorded and opened, step 4 is completed, and no message box appears.
    void unparsable_xml_opens_the_error_page() {
        LaunchFixture fixture("<a><b>x</a>");
        fixture.select();
        view_button(fixture.window)->click();
        QVERIFY(fixture.answerer.messages.isEmpty());
        QCOMPARE(OrvaneProbe::temp_html_files(fixture.window).size(), 1);
        QFile file(OrvaneProbe::temp_html_files(fixture.window)[0]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("<html><body><h1>エラー</h1>"));
        QCOMPARE(fixture.browser.urls.size(), 1);
        QCOMPARE(fixture.step4_badge(), theme::step_badge_sheet(StepState::Completed));
    }

    void warns_without_a_file_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("text");
        QTest::newRow("file deleted after listing")
            << "deleted" << QStringLiteral("選択したXMLファイルが見つかりません。");
        QTest::newRow("item without a path")
            << "no path" << QStringLiteral("選択したXMLファイルが見つかりません。");
        QTest::newRow("nothing selected")
            << "no selection" << QStringLiteral("XMLファイルが選択されていません。");
    }
    void warns_without_a_file() {
        QFETCH(QString, situation);
        QFETCH(QString, text);
        LaunchFixture fixture;
        if (situation == "no path") {
            // An invalid QVariant reads as an empty path, and the row expects the same text as for
            // a deleted file.
            file_list(fixture.window)->item(0)->setData(Qt::UserRole, QVariant());
        }
        if (situation != "no selection") {
            fixture.select();
        }
        // The file is deleted only after it has been selected, so the window has to check for it
        // at the moment of opening.
        if (situation == "deleted") {
            QVERIFY(QFile::remove(fixture.xml_path));
        }
        const QString badge_before = fixture.step4_badge();
        // Called directly instead of through the button, because a click on a disabled button does
        // nothing and the warning would go untested.
        fixture.window.open_in_browser();

        QCOMPARE(fixture.answerer.messages.size(), 1);
        const ModalAnswerer::Message message = fixture.answerer.messages.first();
        QCOMPARE(message.icon, QMessageBox::Warning);
        QCOMPARE(message.title, QStringLiteral("警告"));
        QCOMPARE(message.text, text);
        QCOMPARE(message.parent, &fixture.window);
        // A refused preview must leave no trace: no recorded page, no file, no URL and an
        // unchanged badge.
        QVERIFY(OrvaneProbe::temp_html_files(fixture.window).isEmpty());
        QCOMPARE(html_files_in(fixture.temp_dir), QStringList());
        QVERIFY(fixture.browser.urls.isEmpty());
        QCOMPARE(fixture.step4_badge(), badge_before);
    }

    void unwritable_temp_dir_reports_the_error_data() {
        QTest::addColumn<bool>("previewed_before");
        QTest::newRow("fresh selection, step 4 stays Active") << false;
        QTest::newRow("after a preview, step 4 stays Completed") << true;
    }
    void unwritable_temp_dir_reports_the_error() {
        QFETCH(bool, previewed_before);
        LaunchFixture fixture;
        fixture.select();
        if (previewed_before) {
            // This preview has to succeed, so it runs before the temporary directory is replaced
            // below. It leaves one recorded page, one URL and a completed step 4, all of which
            // must survive the failure.
            view_button(fixture.window)->click();
        }
        const QStringList recorded_before = OrvaneProbe::temp_html_files(fixture.window);
        const QString badge_before = fixture.step4_badge();
        const qsizetype urls_before = fixture.browser.urls.size();
        // Nested over the fixture's own override. It is destroyed before the fixture and so puts
        // the fixture's directory back first.
        EnvironmentOverride missing(temp_dir_variable,
                                    encode_native_path(fixture.temp_dir + "/missing"));
        view_button(fixture.window)->click();

        QCOMPARE(fixture.answerer.messages.size(), 1);
        const ModalAnswerer::Message message = fixture.answerer.messages.first();
        QCOMPARE(message.icon, QMessageBox::Critical);
        QCOMPARE(message.title, QStringLiteral("エラー"));
        const QString prefix = QStringLiteral("ファイルの表示に失敗しました。\n\nエラー内容: ");
        // The reason after the prefix is not fixed here, but there must be one. On failure the
        // whole message is printed.
        QVERIFY2(message.text.startsWith(prefix) && message.text.size() > prefix.size(),
                 qPrintable(message.text));
        QCOMPARE(message.parent, &fixture.window);
        QCOMPARE(OrvaneProbe::temp_html_files(fixture.window), recorded_before);
        QCOMPARE(fixture.browser.urls.size(), urls_before);
        QCOMPARE(fixture.step4_badge(), badge_before);
    }

#if !defined(Q_OS_WIN)
    // Two names that are not UTF-8 and read alike once decoded: each item keeps the walk's
    // own bytes and previews exactly its own file, through its stylesheet beside it or as a
    // text tree whose title shows U+FFFD.
    void name_that_is_not_utf8_previews_its_own_file_data() {
        QTest::addColumn<bool>("through_stylesheet");
        QTest::addColumn<QByteArray>("first");   // what the page of \xff\xfe.xml holds
        QTest::addColumn<QByteArray>("second");  // and that of \xfe\xff.xml
        // This row needs the stylesheet support to be built in; the text tree works without it.
        if (ORVANE_XSLT_AVAILABLE) {
            QTest::newRow("through the stylesheet")
                << true << QByteArray("root: first") << QByteArray("root: second");
        }
        QTest::newRow("as a text tree")
            << false << QByteArray("&lt;first /&gt;") << QByteArray("&lt;second /&gt;");
    }
    void name_that_is_not_utf8_previews_its_own_file() {
        QFETCH(bool, through_stylesheet);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        LaunchFixture fixture;
        const std::string folder = native(fixture.documents.path());
        const QByteArray stylesheet_reference =
            through_stylesheet ? "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>" : "";
        const std::pair<std::string, QByteArray> files[] = {
            {"/\xff\xfe.xml", stylesheet_reference + "<first/>"},
            {"/\xfe\xff.xml", stylesheet_reference + "<second/>"},
            {"/s.xsl",
             "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
             "<xsl:template match=\"/\"><html><body><p>root: <xsl:value-of "
             "select=\"name(/*)\"/></p>"
             "</body></html></xsl:template></xsl:stylesheet>"},
        };
        for (const auto& [name, content] : files) {
            const std::string path = folder + name;
            // Opened by its raw bytes. Going through a QString would replace the invalid bytes and
            // create a file with another name.
            FILE* file = std::fopen(path.c_str(), "wb");
            QVERIFY(file != nullptr);
            std::fwrite(content.constData(), 1, static_cast<std::size_t>(content.size()), file);
            std::fclose(file);
        }
        // The fixture's own file has to go before the folder is loaded, or the list would hold
        // three items. The stylesheet is not listed.
        QVERIFY(QFile::remove(fixture.xml_path));
        OrvaneProbe::set_selected_folder(fixture.window, fixture.documents.path());
        fixture.window.load_xml_files();
        QCOMPARE(file_list(fixture.window)->count(), 2);
        const QString marker =
            through_stylesheet ? QString() : QStringLiteral(" （スタイルシートがありません）");
        for (int row = 0; row < 2; ++row) {
            QListWidgetItem* item = file_list(fixture.window)->item(row);
            // The order of the two rows is not assumed. The bytes stored with each item tell which
            // file it is, and the expected label and page content follow from them.
            const QByteArray native_path = item->data(Orvane::native_path_role).toByteArray();
            // Both would read "\uFFFD\uFFFD.xml": the list spells their bytes out.
            const QString spelled = native_path.endsWith("\xff\xfe.xml")
                                        ? QStringLiteral("⟨0xFF⟩⟨0xFE⟩.xml")
                                        : QStringLiteral("⟨0xFE⟩⟨0xFF⟩.xml");
            QCOMPARE(item->text(), spelled + marker);
            file_list(fixture.window)->setCurrentItem(item);
            view_button(fixture.window)->click();
            QVERIFY2(fixture.answerer.messages.isEmpty(),
                     qPrintable(fixture.answerer.messages.value(0).text));
            QCOMPARE(OrvaneProbe::temp_html_files(fixture.window).size(), row + 1);
            QFile page(OrvaneProbe::temp_html_files(fixture.window).last());
            QVERIFY(page.open(QIODevice::ReadOnly));
            const QByteArray written = page.readAll();
            QVERIFY2(written.contains(native_path.endsWith("\xff\xfe.xml") ? first : second),
                     native_path.constData());
            if (!through_stylesheet) {
                // These are the UTF-8 bytes of U+FFFD, one for each byte of the name that could
                // not be decoded. The title is thus the same for both files, and only the content
                // tells them apart.
                QVERIFY(written.contains("<title>\xef\xbf\xbd\xef\xbf\xbd.xml</title>"));
            }
        }
        for (const auto& [name, content] : files) {
            std::remove((folder + name).c_str());  // QTemporaryDir cannot name them
        }
    }
#endif

#if ORVANE_XSLT_AVAILABLE
    // While the worker runs the window keeps serving its event loop; the dialog comes after
    // half a second. Cancelling, or a worker that dies, leaves no page, no process and the
    // guide as it was.
    void slow_preview_data() {
        QTest::addColumn<int>("then");
        QTest::newRow("cancelled") << static_cast<int>(StepWatch::Then::Cancel);
#if defined(Q_OS_LINUX)  // where the test can find its worker
        QTest::newRow("worker killed from outside")
            << static_cast<int>(StepWatch::Then::KillWorker);
#endif
    }
    void slow_preview() {
        QFETCH(int, then);
        LaunchFixture fixture(slow_document);
        // The stylesheet has to lie beside the XML file under the name its reference gives, and be
        // complete before the click.
        QFile stylesheet(fixture.documents.filePath("slow.xsl"));
        QVERIFY(stylesheet.open(QIODevice::WriteOnly));
        stylesheet.write(slow_stylesheet());
        stylesheet.close();
        fixture.select();
        const QString badge_before = fixture.step4_badge();
        // As the user meets it: shown, its fonts loaded.
        fixture.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

        // Set up before the click, because the click does not return until the step has ended. The
        // dialog has to be observed and the worker cancelled or killed from within that call.
        StepWatch watch(static_cast<StepWatch::Then>(then));
        // Once it has capped its address space (which the sanitizer build does not).
        watch.hold_worker_when([](qint64 worker) {
#if defined(__SANITIZE_ADDRESS__)
            // The sanitizer build sets no cap to wait for, so a worker that exists is enough.
            return worker != 0;
#else
            // Gives false while the file cannot be opened or shows no cap yet, so the watch goes
            // on waiting. Acting earlier could record the worker's limits before the cap is in
            // place, and the comparison below would fail.
            QFile limits(QStringLiteral("/proc/%1/limits").arg(worker));
            return limits.open(QIODevice::ReadOnly) &&
                   address_space_cap(limits.readAll()).has_value();
#endif
        });
        view_button(fixture.window)->click();

        QVERIFY(watch.dialog_after_ms.has_value());
        // Allows 5 ms less than the half second, as timers and the measurement are not exact.
        QVERIFY2(*watch.dialog_after_ms >= 495,
                 qPrintable(QString::number(*watch.dialog_after_ms)));
        QCOMPARE(watch.label, QStringLiteral("プレビューを作成しています…"));
        QCOMPARE(watch.cancel_text, QStringLiteral("キャンセル"));
        QVERIFY(watch.modal);
#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__)
        QCOMPARE(address_space_cap(watch.worker_limits), std::optional(half_the_physical_memory()));
#endif
        // Checked straight after the click returns, so the worker must have ended by then and not
        // some time later.
        QVERIFY(child_processes().empty());
        QVERIFY(OrvaneProbe::temp_html_files(fixture.window).isEmpty());
        QCOMPARE(html_files_in(fixture.temp_dir), QStringList());
        QVERIFY(fixture.browser.urls.isEmpty());
        QCOMPARE(fixture.step4_badge(), badge_before);
        if (static_cast<StepWatch::Then>(then) == StepWatch::Then::Cancel) {
            QVERIFY(fixture.answerer.messages.isEmpty());
        } else {
            QCOMPARE(fixture.answerer.messages.size(), 1);
            const ModalAnswerer::Message message = fixture.answerer.messages.first();
            QCOMPARE(message.icon, QMessageBox::Critical);
            QCOMPARE(message.title, QStringLiteral("エラー"));
            // Signal 9 is SIGKILL, which a process cannot catch. The window has to learn of the
            // end from the outside, as the worker gets no chance to report it.
            QCOMPARE(message.text,
                     QStringLiteral("ファイルの表示に失敗しました。\n\nエラー内容: "
                                    "作業用のプロセスが異常終了しました（シグナル 9）"));
            QCOMPARE(message.parent, &fixture.window);
        }
        // Stands after all other checks, so a skip here loses only the timing.
        QSKIP_UNDER_WINE(WINE_PROMPT_PROCESSES);
        // The longest pause between two turns of the event loop. Waiting for the worker in a
        // blocking call would push it past 100 ms.
        QVERIFY2(watch.longest_gap_ms < 100, qPrintable(QString::number(watch.longest_gap_ms)));
    }
#endif

#ifdef ORVANE_CLI  // where orvane-cli is built
    // The window's preview is byte for byte the page `orvane-cli render` prints.
    void preview_is_what_the_cli_renders_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("text tree")
            << QByteArray("<?xml version=\"1.0\"?><文書 a=\"1\"><b>本文 &amp; x</b></文書>");
        // The end tag of "b" is missing, so both programs have to produce the same error page, and
        // the command still has to exit with 0.
        QTest::newRow("error page") << QByteArray("<a><b></a>");
        QTest::newRow("through the stylesheet") << QByteArray(
            "<?xml-stylesheet type=\"text/xsl\" href=\"view.xsl\"?><文書>本文</文書>");
    }
    void preview_is_what_the_cli_renders() {
        QFETCH(QByteArray, xml);
        LaunchFixture fixture(xml);
        // Written for all rows, but only the last one refers to it.
        QFile stylesheet(fixture.documents.filePath("view.xsl"));
        QVERIFY(stylesheet.open(QIODevice::WriteOnly));
        // The stylesheet declares Shift_JIS, in which the Japanese text has other bytes than in
        // UTF-8. If the window and the command treated that declaration differently, the
        // comparison would show it.
        stylesheet.write(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:output method=\"html\" encoding=\"Shift_JIS\"/><xsl:template match=\"/\">"
            "<html><head><title>t</title></head><body><p><xsl:value-of "
            "select=\"/*\"/></p></body></html>"
            "</xsl:template></xsl:stylesheet>");
        stylesheet.close();
        fixture.select();
        StepWatch watch(StepWatch::Then::Wait);
        view_button(fixture.window)->click();
        QVERIFY(!watch.dialog_after_ms.has_value());  // a quick step shows no dialog
        QVERIFY(fixture.answerer.messages.isEmpty());
        QCOMPARE(OrvaneProbe::temp_html_files(fixture.window).size(), 1);
        QFile page(OrvaneProbe::temp_html_files(fixture.window).first());
        QVERIFY(page.open(QIODevice::ReadOnly));

        QProcess cli;
        cli.start(QStringLiteral(ORVANE_CLI), {QStringLiteral("render"), fixture.xml_path});
        // Also false when the program could not be started at all, so the exit code below belongs
        // to a finished run.
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray rendered = cli.readAllStandardOutput();
        // Keeps two empty pages from counting as equal.
        QVERIFY(!rendered.isEmpty());
        QByteArray previewed = page.readAll();
#ifdef Q_OS_WIN
        // The preview file ends its lines as Windows files do; render's standard output is
        // data, the same bytes as on Linux.
        QVERIFY(!rendered.contains('\r'));
        previewed.replace("\r\n", "\n");
#endif
        QCOMPARE(previewed, rendered);
    }
#endif

#ifndef Q_OS_WIN  // Windows finds the browser by the shell's file types, which a test cannot empty.
    // Without a browser the user is told where the page is, to open it by hand; it stays
    // recorded for the exit cleanup, and the preview does not count as opened.
    void no_browser_names_the_preview_file() {
        LaunchFixture fixture;
        // Takes the recorder out of the way, so the window's request goes to the desktop's real
        // lookup. The fixture's destructor removes the handler once more, which then changes
        // nothing.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QTemporaryDir empty_path;
        // An empty directory as the whole search path means that no browser or launcher can be
        // found by name. The two variables below could otherwise still name one.
        EnvironmentOverride path("PATH", encode_native_path(empty_path.path()));
        EnvironmentOverride browser("BROWSER", "");
        EnvironmentOverride default_browser("DEFAULT_BROWSER", "");
        fixture.select();
        view_button(fixture.window)->click();
        // Unlike a failed write, this failure comes after the page exists, so it must be both
        // recorded and on disk.
        QCOMPARE(OrvaneProbe::temp_html_files(fixture.window).size(), 1);
        const QString page = OrvaneProbe::temp_html_files(fixture.window)[0];
        QVERIFY(QFile::exists(page));
        QCOMPARE(fixture.answerer.messages.size(), 1);
        const ModalAnswerer::Message& message = fixture.answerer.messages.first();
        QCOMPARE(message.icon, QMessageBox::Critical);
        QCOMPARE(message.title, QStringLiteral("エラー"));
        QCOMPARE(
            message.text,
            QStringLiteral("ブラウザでプレビューを開けませんでした。\n\nプレビューファイル: ") +
                QDir::toNativeSeparators(page));
        QCOMPARE(message.parent, &fixture.window);
        // Selecting the file made the step active. Only a page that was opened completes it.
        QCOMPARE(fixture.step4_badge(), theme::step_badge_sheet(StepState::Active));
    }
#endif
};

// Creates a full application object, which the widgets in these tests need. The include after it
// brings in the meta-object code for the Q_OBJECT classes defined in this source file; without it
// the program does not link.
QTEST_MAIN(PreviewLaunchTest)
#include "test_preview_launch.moc"
