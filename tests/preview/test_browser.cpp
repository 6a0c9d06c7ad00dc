/*
 * Builds preview pages from small XML and XSLT fixtures, opens them in headless Chromium and
 * judges what the browser made of them. The results are read in three ways: pixels of a
 * screenshot, text drawn from a printed PDF, and the DOM written out again. initTestCase must
 * first point the temporary directory at the class's own, then it writes the one page that the
 * first print test and the Shift_JIS test share. The other tests write their own fixture, since
 * their documents differ. Where Chromium is missing, the skip in initTestCase skips the whole
 * class.
 */
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <optional>
#include <string>

#include "platform/native_path.h"
#include "preview/page_generation.h"
#include "preview/preview_file.h"
#include "tests/support/temp_variable.h"
#include "xslt_fixture.h"
#include "platform/system.h"

namespace {

const QString chromium = QStringLiteral("/usr/bin/chromium");
constexpr int window_width = 800;
constexpr int window_height = 600;

// The print test takes the letters "PDF" in the extracted text as a sign of the button, so neither
// paragraph may contain them.
const QByteArray body_text = "Document body text";
const QByteArray japanese_text = "日本語の本文です";

// A Shift_JIS stylesheet whose page holds an English and a Japanese paragraph.
void write_document(XsltFixture& fixture, bool with_stylesheet) {
    // Without the processing instruction view.xsl is still written, but the document no longer
    // names it, which gives the text-tree page. The document declares no encoding, so XML reads it
    // as UTF-8.
    fixture.write(
        "doc.xml",
        QByteArray(with_stylesheet ? "<?xml-stylesheet type=\"text/xsl\" href=\"view.xsl\"?>"
                                   : "") +
            "<r><en>" + body_text + "</en><ja>" + japanese_text + "</ja></r>");
    fixture.write("view.xsl", stylesheet(R"xsl(<xsl:output method="html" encoding="Shift_JIS"/>
<xsl:template match="/"><html><head><title>view</title></head><body>
<p><xsl:value-of select="r/en"/></p><p><xsl:value-of select="r/ja"/></p></body></html></xsl:template>)xsl"));
}

// A form in the XHTML namespace, by the XML method as such stylesheets are: an empty anchor
// before the heading, an empty text box before the last paragraph.
void write_xhtml_form(XsltFixture& fixture) {
    fixture.write("doc.xml", "<?xml-stylesheet type=\"text/xsl\" href=\"form.xsl\"?><r/>");
    // An HTML parser ignores the slash of an empty tag such as <a/>. Passed on in that form, the
    // anchor and the div would stay open around what follows, and the textarea would take the rest
    // of the page as its text.
    fixture.write("form.xsl",
                  stylesheet("<xsl:template match=\"/\"><html><head><title>form</title></head>"
                             "<body><a name=\"top\"/><h1>Heading</h1><div/><table><tr><td/>"
                             "<td>cell</td></tr></table><textarea name=\"note\"/>"
                             "<p>After the text box</p></body></html></xsl:template>",
                             "xmlns=\"http://www.w3.org/1999/xhtml\""));
}

// The page as the preview writes it: generated, then put in a new temporary file.
QString preview_file(XsltFixture& fixture) {
    const Result<std::string> path = write_preview_file([&](PageSink& sink) {
        generate_html_page(fixture.path("doc.xml"), ORVANE_XSLT_AVAILABLE, fixture.root(),
                           PagePlace::Elsewhere, sink);
    });
    // A failed write becomes an empty string, which initTestCase checks for.
    return path ? decode_native_path(QByteArray::fromStdString(*path)) : QString();
}

// Runs headless Chromium on the page with a fresh profile; returns its standard output.
QByteArray run_chromium(const QString& page, const QStringList& action) {
    // A profile already in use could hand the page to a running Chromium. The directory is deleted
    // on return, so the process has to be over by then.
    QTemporaryDir profile;
    QStringList arguments{
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + profile.path(),
        QStringLiteral("--window-size=%1,%2").arg(window_width).arg(window_height)};
    // Chromium refuses to start as root while its sandbox is on.
    if (platform::running_as_administrator()) {
        arguments << "--no-sandbox";
    }
    // Full encoding turns a "#" in the path into %23; left bare, it would end the path and start a
    // fragment.
    arguments << action << QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded);
    QProcess process;
    process.start(chromium, arguments);
    // Two minutes is a hang guard. The exit code is not looked at: callers judge by the
    // screenshot, the PDF or the DOM. The second wait lets the killed process go before its
    // profile is deleted.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAllStandardOutput();
}

// Each channel may be off by 6: red 68 to 80, green 152 to 164, blue 249 to 255. The pure red and
// pure green of the image test have no blue and so cannot match.
bool is_button_blue(QRgb pixel) {
    return qAbs(qRed(pixel) - 0x4a) <= 6 && qAbs(qGreen(pixel) - 0x9e) <= 6 &&
           qAbs(qBlue(pixel) - 0xff) <= 6;
}

}  // namespace

// The preview page in a real browser: the button floats at the bottom centre and stays out
// of print; a Shift_JIS stylesheet's Japanese text arrives intact.
class BrowserTest : public QObject {
    Q_OBJECT

    XsltFixture fixture_;
    QTemporaryDir temp_dir_;  // the preview files go here, not into the system's
    QString page_;

private slots:
    void initTestCase() {
        if (!QFile::exists(chromium)) {
            QSKIP("/usr/bin/chromium is not installed");
        }
        // Has to come before the first preview_file call, and stays set for the later tests.
        qputenv(temp_dir_variable, encode_native_path(temp_dir_.path()));
        write_document(fixture_, true);
        page_ = preview_file(fixture_);
        QVERIFY(!page_.isEmpty());
    }
    void button_floats_at_the_bottom_centre_data() {
        QTest::addColumn<bool>("with_stylesheet");
        QTest::newRow("XSLT page") << true;
        QTest::newRow("text-tree page") << false;
    }
    void button_floats_at_the_bottom_centre() {
        QFETCH(bool, with_stylesheet);
        XsltFixture fixture;
        write_document(fixture, with_stylesheet);
        const QString page = preview_file(fixture);
        QTemporaryDir out;
        const QString shot = out.filePath("shot.png");
        run_chromium(page, {"--screenshot=" + shot});
        const QImage image(shot);
        QVERIFY2(!image.isNull(), "no screenshot");
        // Grows into the smallest rectangle around all matching pixels; it stays invalid if there
        // are none.
        QRect blue;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (is_button_blue(image.pixel(x, y))) {
                    blue |= QRect(x, y, 1, 1);
                }
            }
        }
        QVERIFY2(blue.isValid(), "no button-blue pixel");
        // In a shot 800 wide the centre may lie from 396 to 404. For the next check, bottom() is
        // the last row inside the rectangle: in a shot 600 high, 599 - 579 gives exactly 20.
        QVERIFY2(qAbs(blue.center().x() - image.width() / 2) <= 4,
                 qPrintable(QString::number(blue.center().x())));
        // 20 pixels above the bottom edge, give or take the button's own border.
        QVERIFY2(qAbs(image.height() - 1 - blue.bottom() - 20) <= 4,
                 qPrintable(QString::number(blue.bottom())));
        // A stray blue pixel elsewhere on the page would stretch the rectangle past this range.
        QVERIFY(blue.height() >= 20 && blue.height() < 80);
    }

    // The page stands in the temporary directory; the image and the style sheet beside the
    // document (in a folder whose name holds "#") still load, and the button still floats.
    void image_and_style_sheet_beside_the_document_load() {
        if (!ORVANE_XSLT_AVAILABLE) {
            QSKIP("built without the XSLT route");
        }
        XsltFixture fixture;
        fixture.write("No.1#2/doc.xml",
                      "<?xml-stylesheet type=\"text/xsl\" href=\"view.xsl\"?><r/>");
        fixture.write("No.1#2/view.xsl", stylesheet(R"xsl(<xsl:output method="html"/>
<xsl:template match="/"><html><head><link rel="stylesheet" href="style.css"/></head>
<body><img src="img/logo.png" width="100" height="100"/></body></html></xsl:template>)xsl"));
        // Without a margin the image starts in the top left corner, and the body's background
        // fills the whole window.
        fixture.write("No.1#2/style.css", "body { background-color: #00ff00; margin: 0; }");
        QImage logo(100, 100, QImage::Format_RGB32);
        logo.fill(QColor(255, 0, 0));
        // QImage::save creates no folders.
        QVERIFY(QDir().mkpath(fixture.folder() + "/No.1#2/img"));
        QVERIFY(logo.save(fixture.folder() + "/No.1#2/img/logo.png"));
        const Result<std::string> page = write_preview_file([&](PageSink& sink) {
            generate_html_page(fixture.path("No.1#2/doc.xml"), true, fixture.root(),
                               PagePlace::Elsewhere, sink);
        });
        QVERIFY(bool(page));
        QTemporaryDir out;
        const QString shot = out.filePath("shot.png");
        run_chromium(decode_native_path(QByteArray::fromStdString(*page)),
                     {"--screenshot=" + shot});
        const QImage image(shot);
        QVERIFY2(!image.isNull(), "no screenshot");
        int red = 0;
        bool blue = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                red += qRed(pixel) > 240 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
                blue = blue || is_button_blue(pixel);
            }
        }
        // The image covers 100 x 100 = 10,000 pixels; 8,100 are enough.
        QVERIFY2(red >= 90 * 90, qPrintable(QString::number(red)));              // the image
        // At 800 wide this is pixel (795, 5), right of the image and far above the button.
        QCOMPARE(QColor(image.pixel(image.width() - 5, 5)), QColor(0, 255, 0));  // the style sheet
        QVERIFY(blue);                                                           // the print button
    }

    void print_leaves_the_button_out() {
        if (!QFile::exists("/usr/bin/pdftotext")) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        QTemporaryDir out;
        const QString pdf = out.filePath("page.pdf");
        // Chromium's own header and footer would add the title and address to the extracted text.
        run_chromium(page_, {"--no-pdf-header-footer", "--print-to-pdf=" + pdf});
        QVERIFY2(QFile::exists(pdf), "no PDF");
        QProcess pdftotext;
        pdftotext.start("/usr/bin/pdftotext", {pdf, "-"});
        QVERIFY(pdftotext.waitForFinished(60000));
        const QByteArray text = pdftotext.readAllStandardOutput();
        // Finding the body text first shows that the PDF has readable text; an empty one would
        // pass the next check.
        QVERIFY2(text.contains(body_text), text.constData());
        QVERIFY2(!text.contains("PDF"), text.constData());
    }

    // As its author saw it: the heading outside the anchor, the last paragraph and the print
    // button outside the text box.
    void xhtml_form_keeps_its_shape() {
        if (!ORVANE_XSLT_AVAILABLE) {
            QSKIP("built without the XSLT route");
        }
        XsltFixture fixture;
        write_xhtml_form(fixture);
        const QByteArray dom = run_chromium(preview_file(fixture), {"--dump-dom"});
        // The dump shows the tree as parsed: had the anchor stayed open, its end tag would not
        // stand right before the heading.
        QVERIFY2(dom.contains("</a><h1>Heading</h1>"), dom.constData());
        QVERIFY2(dom.contains("<td></td><td>cell</td>"), dom.constData());
        QVERIFY2(dom.contains("</textarea><p>After the text box</p>"), dom.constData());
        QVERIFY2(dom.contains("<div class=\"print-button-container\""), dom.constData());
        // Markup swallowed as text would be written out escaped.
        QVERIFY2(!dom.contains("&lt;"), dom.constData());
    }
    void xhtml_form_prints_no_markup() {
        if (!ORVANE_XSLT_AVAILABLE) {
            QSKIP("built without the XSLT route");
        }
        if (!QFile::exists("/usr/bin/pdftotext")) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        XsltFixture fixture;
        write_xhtml_form(fixture);
        QTemporaryDir out;
        const QString pdf = out.filePath("form.pdf");
        run_chromium(preview_file(fixture), {"--no-pdf-header-footer", "--print-to-pdf=" + pdf});
        QVERIFY2(QFile::exists(pdf), "no PDF");
        QProcess pdftotext;
        pdftotext.start("/usr/bin/pdftotext", {pdf, "-"});
        QVERIFY(pdftotext.waitForFinished(60000));
        const QByteArray text = pdftotext.readAllStandardOutput();
        QVERIFY2(text.contains("Heading") && text.contains("After the text box"), text.constData());
        // On paper, swallowed markup would show as literal angle brackets.
        QVERIFY2(!text.contains('<') && !text.contains('>'), text.constData());
    }

    void shift_jis_stylesheet_text_arrives_intact() {
        // Without the route page_ is no product of the stylesheet.
        if (!ORVANE_XSLT_AVAILABLE) {
            QSKIP("built without the XSLT route");
        }
        const QByteArray dom = run_chromium(page_, {"--dump-dom"});
        QVERIFY2(dom.contains("<p>" + japanese_text + "</p>"), dom.constData());
        // The stylesheet asks for Shift_JIS, yet the page has to declare UTF-8, the encoding its
        // bytes are compared in.
        QVERIFY2(dom.contains("charset=UTF-8"), dom.constData());
    }
};

// No display is needed: QImage and QColor work without a GUI application.
QTEST_GUILESS_MAIN(BrowserTest)
#include "test_browser.moc"
