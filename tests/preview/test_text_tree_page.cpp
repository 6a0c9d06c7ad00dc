/*
 * Checks the HTML page that write_text_tree_page makes of an XML file and the one error_page makes
 * of a failure description. Most tests write a fixture into a temporary directory, render it into
 * a StringPageSink and compare the page or the failure text. page_of folds both outcomes into one
 * byte array, so that a test can compare either with a single check. The expected page is
 * assembled from constants when the program loads, and the test of deep nesting cuts its expected
 * beginning from it.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <optional>
#include <string>

#include "platform/native_path.h"
#include "preview/page_policy.h"
#include "preview/print_button.h"
#include "preview/text_tree_page.h"
#include "platform/system.h"
#include "tests/support/file_fixtures.h"

namespace {

// The page as the preview shows it, without the print button: a line feed, the template's
// lines indented with spaces, and twelve spaces at the very end.
const QByteArray policy(page_policy_meta.data(), static_cast<qsizetype>(page_policy_meta.size()));
// {P} marks where the policy bytes go, as a raw string cannot splice in a constant. policy must
// stay defined above, since the objects of one file are initialised in order of definition. Spaces
// and line feeds in the literal count, because the comparison is byte for byte.
const QByteArray report_page_without_button = QByteArray(R"(
            <!DOCTYPE html>
            <html>
            <head>
                {P}
                <meta charset="utf-8">
                <title>report.xml</title>
                <style>
                    body {
                        font-family: Consolas, "Courier New", monospace;
                        background-color: #ffffff;
                        color: #000000;
                        padding: 20px;
                        margin: 0;
                    }
                    pre {
                        white-space: pre-wrap;
                        word-wrap: break-word;
                    }
                </style>
            </head>
            <body>
                <pre>&lt;a&gt;
  &lt;b&gt;x&lt;/b&gt;
&lt;/a&gt;</pre>
            </body>
            </html>
            )")
                                                  .replace("{P}", policy);

// The print button stands once, directly before "</body>".
QByteArray with_button(QByteArray page) {
    // replace() changes every occurrence, so the page passed in must hold the closing body tag
    // once.
    return page.replace(
        "</body>",
        QByteArray(print_button_html.data(), qsizetype(print_button_html.size())) + "</body>");
}

const QByteArray report_page = with_button(report_page_without_button);

// A temporary directory that is deleted together with the object, so the paths it hands out are of
// use only while the Folder lives.
class Folder {
public:
    std::string write(const QString& name, const QByteArray& content) {
        QFile file(dir_.filePath(name));
        // A short write counts as a failure too. The file is flushed and closed when `file` goes
        // out of scope, before the caller can use the returned path.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            qFatal("cannot write the fixture %s", qPrintable(name));
        }
        return path(name);
    }
    // The file need not exist: file_that_cannot_be_read asks for the path of one that was never
    // written.
    std::string path(const QString& name) const {
        return encode_native_path(dir_.filePath(name)).toStdString();
    }

private:
    QTemporaryDir dir_;
};

// The page of `content` saved as `name`, or "ERROR: " and the failure.
QByteArray page_of(const QString& name, const QByteArray& content) {
    // Must live until the page is written, since its destructor removes the fixture.
    Folder folder;
    StringPageSink sink;
    const Result<> written = write_text_tree_page(folder.write(name, content), sink);
    return written ? QByteArray::fromStdString(sink.take())
                   : "ERROR: " + QByteArray::fromStdString(written.failure());
}

QByteArray title_of(const QByteArray& page) {
    // The 7 skips the opening title tag itself, so that the slice holds the name alone.
    const qsizetype start = page.indexOf("<title>") + 7;
    return page.mid(start, page.indexOf("</title>") - start);
}

// The innermost element is empty, so it is the one rendered in the short form with a slash.
QByteArray nested(int depth) {
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. The
// object has no fields, so no test depends on another having run.
class TextTreePageTest : public QObject {
    Q_OBJECT

private slots:
    void worked_example_byte_for_byte() {
        // b holds only text and stays on one line, while a has a child and so opens and closes on
        // lines of its own.
        QCOMPARE(page_of("report.xml", "<a><b>x</b></a>"), report_page);
    }

    void title_is_the_file_name_unescaped_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("ampersand and apostrophe") << "Tom & Jerry's (1).xml";
#ifndef Q_OS_WIN  // Windows names cannot hold < or >.
        QTest::newRow("angle brackets") << "<1> & <2>.xml";
#endif
        QTest::newRow("Japanese") << "申請書（第１号）.XML";
        QTest::newRow("no extension") << "document";
    }
    void title_is_the_file_name_unescaped() {
        QFETCH(QString, name);
        QCOMPARE(title_of(page_of(name, "<a/>")), name.toUtf8());
    }

#ifndef Q_OS_WIN  // Windows names are UTF-16, so a native path is always UTF-8.
    // A name whose bytes are not UTF-8 (Latin-1, Shift_JIS) still gives a UTF-8 page: each
    // such byte shows as U+FFFD.
    void title_of_a_name_that_is_not_utf8_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("title");
        // E9 would begin a three-byte sequence in UTF-8, but a full stop follows, so this one byte
        // becomes one U+FFFD (EF BF BD).
        QTest::newRow("Latin-1") << QByteArray("caf\xe9.xml") << QByteArray("caf\xef\xbf\xbd.xml");
        // 93, FA and 96 are each replaced, while 7B is plain ASCII and stays: three replacement
        // characters, then 7B.
        QTest::newRow("Shift_JIS") << QByteArray("\x93\xfa\x96\x7b.xml")
                                   << QByteArray("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x7b.xml");
    }
    void title_of_a_name_that_is_not_utf8() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, title);
        QTemporaryDir dir;
        // Joined as bytes, because a QString, which Folder::write takes, would not carry these
        // names unchanged.
        const std::string path =
            encode_native_path(dir.path()).toStdString() + "/" + name.toStdString();
        // The temporary stream closes the file at the end of the statement, before the page is
        // written from it.
        std::ofstream(path) << "<a/>";
        StringPageSink sink;
        const Result<> written = write_text_tree_page(path, sink);
        QVERIFY2(bool(written), written.failure().c_str());
        const QByteArray page = QByteArray::fromStdString(sink.take());
        QCOMPARE(title_of(page), title);
        // Decoding puts U+FFFD in place of malformed bytes, so the round trip gives the same bytes
        // only if the whole page is valid UTF-8.
        QCOMPARE(QString::fromUtf8(page).toUtf8(), page);
    }
#endif

    void failures_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("error");
        // Columns count from 0. The closing tag of a starts at column 7, and the error points at
        // the name in it, two further on.
        QTest::newRow("not well-formed")
            << QByteArray("<a><b>x</a>") << QByteArray("mismatched tag: line 1, column 9");
        QTest::newRow("undefined entity")
            << QByteArray("<a>&x;</a>") << QByteArray("undefined entity: line 1, column 3");
        QTest::newRow("undeclared prefix")
            << QByteArray("<p:a/>") << QByteArray("unbound prefix: line 1, column 0");
        // Column 30 is the first letter of the encoding's name, not the start of the declaration.
        QTest::newRow("encoding the parser does not accept")
            << QByteArray("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a/>")
            << QByteArray("unknown encoding: line 1, column 30");
        QTest::newRow("nested deeper than the renderer descends")
            << nested(1'000'000) << QByteArray("elements nested deeper than 10000 levels");
    }
    void failures() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, error);
        QCOMPARE(page_of("doc.xml", content), "ERROR: " + error);
    }

    void ten_thousand_levels_render() {
        // The root has no indent, so the last of 10,001 elements lies 10,000 levels below it and
        // is indented by 20,000 spaces. This is the deepest nesting that must still render.
        const QByteArray page = page_of("deep.xml", nested(10'001));
        // Up to the file name in the title, the page must begin just as the worked example does.
        QVERIFY(page.startsWith(report_page.left(report_page.indexOf("report.xml"))));
        QVERIFY(page.contains("<pre>&lt;a&gt;\n  &lt;a&gt;\n"));
        QVERIFY(page.contains("\n" + QByteArray(20'000, ' ') + "&lt;a /&gt;\n"));
        // The expected ending holds the closing body tag, so with_button can put the button into
        // this fragment as well.
        QVERIFY(
            page.endsWith(with_button("&lt;/a&gt;\n&lt;/a&gt;</pre>\n            </body>\n         "
                                      "   </html>\n            ")));
    }

    void file_that_cannot_be_read_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("removed") << false << QByteArray("No such file or directory");
        QTest::newRow("no permission") << true << QByteArray("Permission denied");
    }
    void file_that_cannot_be_read() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, error);
        // Only the row that takes access away may be skipped; the missing file is tested
        // everywhere.
        if (exists) {
            QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN();
        }
        Folder folder;
        std::string path = folder.path("doc.xml");
        // Declared after folder and so destroyed before it, while the file still exists. It stays
        // empty in the row without a file.
        std::optional<platform::test_support::NoAccess> locked;
        if (exists) {
            path = folder.write("doc.xml", "<a/>");
            locked.emplace(path);
            // If access was not really taken, the test stops here and not at a misleading result
            // further down.
            QVERIFY(locked->taken());
        }
        StringPageSink sink;
        const Result<> written = write_text_tree_page(path, sink);
        QVERIFY(!written);
        QCOMPARE(QByteArray::fromStdString(written.failure()), error);
    }

    void error_page_data() {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("parser error")
            << QByteArray("mismatched tag: line 1, column 9")
            << QByteArray(
                   policy +
                   "<html><body><h1>エラー</h1><p>XMLの解析に失敗しました: mismatched tag: line 1, "
                   "column 9</p></body></html>");
        // Covers the five characters special to HTML; the apostrophe is expected in its
        // hexadecimal form.
        QTest::newRow("description escaped")
            << QByteArray("<b>&\"'")
            << QByteArray(policy +
                          "<html><body><h1>エラー</h1><p>XMLの解析に失敗しました: "
                          "&lt;b&gt;&amp;&quot;&#x27;"
                          "</p></body></html>");
    }
    void error_page() {
        QFETCH(QByteArray, error);
        QFETCH(QByteArray, page);
        // The leading :: is needed because the slot of the same name hides the free function.
        QCOMPARE(QByteArray::fromStdString(::error_page(error.toStdString())), page);
    }
};

// No application object is created, as nothing here needs an event loop. The .moc file is included
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TextTreePageTest)
#include "test_text_tree_page.moc"
