/*
 * Checks four functions that edit a page's text in place: removing the encoding from the XML
 * declaration, setting charset declarations to UTF-8, renaming attributes that make a browser load
 * something, and wrapping a fragment as a page. Each has a table of input and expected text, and
 * applied() runs the one function under test on a copy. The steps are tested apart from each
 * other, so no row depends on their order in the route. Many rows expect the input back unchanged,
 * which pins down what a step must leave alone.
 */
#include <QTest>
#include <string>

#include "preview/xslt_route_output.h"

namespace {

void add_columns() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
}

// Takes the step as a function pointer, so one helper serves all four. The step edits a
// std::string copy, and the row's own data stays as fetched for the failure report.
QByteArray applied(void (*step)(std::string&), const QByteArray& text) {
    std::string page = text.toStdString();
    step(page);
    return QByteArray::fromStdString(page);
}

}  // namespace

// The text steps between the decoded XSLT output and the page.
class XsltOutputTest : public QObject {
    Q_OBJECT

private slots:
    void remove_declared_encoding_data() {
        add_columns();
        QTest::newRow("double quotes")
            << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a/>")
            << QByteArray("<?xml version=\"1.0\"?>\n<a/>");
        // The white space before the encoding goes with it, so one space is left between version
        // and standalone.
        QTest::newRow("single quotes, standalone kept")
            << QByteArray("<?xml version='1.0' encoding='EUC-JP' standalone='yes'?><a/>")
            << QByteArray("<?xml version='1.0' standalone='yes'?><a/>");
        // The line break and tab before the name are removed with it, but the space before "?>" is
        // not part of the match and stays.
        QTest::newRow("white space around the equals sign")
            << QByteArray("<?xml version=\"1.0\"\n\tencoding = \"UTF-8\" ?><a/>")
            << QByteArray("<?xml version=\"1.0\" ?><a/>");
        QTest::newRow("no encoding") << QByteArray("<?xml version=\"1.0\"?><a/>")
                                     << QByteArray("<?xml version=\"1.0\"?><a/>");
        // An XML declaration counts only from the first character; one leading space makes the
        // step leave the text alone.
        QTest::newRow("declaration not at the very start")
            << QByteArray(" <?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>")
            << QByteArray(" <?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>");
        QTest::newRow("encoding only in the content")
            << QByteArray("<?xml version=\"1.0\"?><a encoding=\"x\"/>")
            << QByteArray("<?xml version=\"1.0\"?><a encoding=\"x\"/>");
        // The target begins with the same five characters as a declaration, so comparing "<?xml"
        // alone would wrongly cut this one.
        QTest::newRow("a processing instruction, not a declaration")
            << QByteArray("<?xml-stylesheet href=\"a.xsl\" encoding=\"x\"?><a/>")
            << QByteArray("<?xml-stylesheet href=\"a.xsl\" encoding=\"x\"?><a/>");
        // Without a closing "?>" there is no end to search within, and the text stays.
        QTest::newRow("unterminated declaration")
            << QByteArray("<?xml version=\"1.0\" encoding=\"x\"")
            << QByteArray("<?xml version=\"1.0\" encoding=\"x\"");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void remove_declared_encoding() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        // The slot has the same name as the function under test; without "::" the name would mean
        // the slot itself.
        QCOMPARE(applied(::remove_declared_encoding, text), expected);
    }

    void declare_utf8_charset_data() {
        add_columns();
        QTest::newRow("http-equiv as libxml2 writes it")
            << QByteArray(
                   "<head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                   "charset=Shift_JIS\"></head>")
            << QByteArray(
                   "<head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                   "charset=UTF-8\"></head>");
        QTest::newRow("charset attribute") << QByteArray("<meta charset=\"Shift_JIS\"/><p>x</p>")
                                           << QByteArray("<meta charset=\"UTF-8\"/><p>x</p>");
        // Names match in capitals too and keep their spelling. An unquoted value ends at the ">",
        // so only "sjis" is replaced, not the end of the tag.
        QTest::newRow("capitals, single quotes, unquoted")
            << QByteArray(
                   "<META HTTP-EQUIV=content-type CONTENT='text/html;CHARSET=euc-jp'><Meta "
                   "Charset=sjis>")
            << QByteArray(
                   "<META HTTP-EQUIV=content-type CONTENT='text/html;CHARSET=UTF-8'><Meta "
                   "Charset=UTF-8>");
        // Each replacement makes the text four characters longer ("a" to "UTF-8"), so the search
        // must go on from the new position to find the second and third tags.
        QTest::newRow("several declarations")
            << QByteArray("<meta charset=\"a\"><meta charset=\"b\"><meta charset=\"c\">")
            << QByteArray(
                   "<meta charset=\"UTF-8\"><meta charset=\"UTF-8\"><meta charset=\"UTF-8\">");
        QTest::newRow("already UTF-8 keeps its spelling")
            << QByteArray("<meta charset=\"utf-8\">") << QByteArray("<meta charset=\"utf-8\">");
        // A "charset=" inside content counts only when the same tag has an http-equiv of
        // content-type.
        QTest::newRow("content of another meta is left alone")
            << QByteArray("<meta name=\"description\" content=\"charset=Shift_JIS\">")
            << QByteArray("<meta name=\"description\" content=\"charset=Shift_JIS\">");
        QTest::newRow("a different element") << QByteArray("<metadata charset=\"Shift_JIS\">")
                                             << QByteArray("<metadata charset=\"Shift_JIS\">");
        QTest::newRow("text about meta") << QByteArray("&lt;meta charset=\"Shift_JIS\"&gt;")
                                         << QByteArray("&lt;meta charset=\"Shift_JIS\"&gt;");
        // A ">" within quotes does not end the tag; stopping there would miss the charset after
        // it.
        QTest::newRow("quoted '>' inside the tag")
            << QByteArray("<meta data-x=\">\" charset=\"Shift_JIS\">")
            << QByteArray("<meta data-x=\">\" charset=\"UTF-8\">");
        QTest::newRow("unterminated tag") << QByteArray("<meta charset=\"Shift_JIS\"")
                                          << QByteArray("<meta charset=\"Shift_JIS\"");
    }
    void declare_utf8_charset() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(applied(::declare_utf8_charset, text), expected);
    }

    // Each order is disarmed by renaming its attribute; everything else stays as it was.
    void disarm_network_orders_data() {
        add_columns();
        QTest::newRow("refresh")
            << QByteArray(
                   "<head><meta http-equiv=\"refresh\" content=\"0; url=http://h/?d=1\"></head>")
            << QByteArray(
                   "<head><meta data-disarmed-http-equiv=\"refresh\" content=\"0; "
                   "url=http://h/?d=1\"></head>");
        // HTML lets a slash separate a tag's name from its attributes. The prefix goes in front of
        // the name, which keeps its capitals.
        QTest::newRow("capitals, unquoted, slash between")
            << QByteArray("<META/HTTP-EQUIV=Refresh content=0;url=http://h>")
            << QByteArray("<META/data-disarmed-HTTP-EQUIV=Refresh content=0;url=http://h>");
        // &#x72; is "r" and &#101, even without its semicolon, is "e", so a browser reads
        // "refresh". The references are decoded for the comparison only; the page keeps them as
        // written.
        QTest::newRow("character references spell refresh")
            << QByteArray("<meta http-equiv=\"&#x72;efr&#101sh\" content=\"0;url=http://h\">")
            << QByteArray(
                   "<meta data-disarmed-http-equiv=\"&#x72;efr&#101sh\" "
                   "content=\"0;url=http://h\">");
        // HTML keeps the first of two attributes with the same name, so the content-type in second
        // place does not spare the tag.
        QTest::newRow("the first of two http-equiv decides")
            << QByteArray("<meta http-equiv=\"set-cookie\" http-equiv=\"content-type\">")
            << QByteArray(
                   "<meta data-disarmed-http-equiv=\"set-cookie\" http-equiv=\"content-type\">");
        // The value is compared without its outer spaces and without regard to case, so this still
        // counts as the content type.
        QTest::newRow("content type stays")
            << QByteArray(
                   "<meta http-equiv=\" Content-Type \" content=\"text/html; charset=UTF-8\">")
            << QByteArray(
                   "<meta http-equiv=\" Content-Type \" content=\"text/html; charset=UTF-8\">");
        // &Tab; is a tab, which splits rel into "icon" and "preconnect"; one such token is enough
        // to rename the whole attribute.
        QTest::newRow("preconnect among other tokens")
            << QByteArray("<link rel=\"icon&Tab;preconnect\" href=\"http://h\">")
            << QByteArray("<link data-disarmed-rel=\"icon&Tab;preconnect\" href=\"http://h\">");
        QTest::newRow("dns-prefetch")
            << QByteArray("<link href=//h rel=DNS-Prefetch>")
            << QByteArray("<link href=//h data-disarmed-rel=DNS-Prefetch>");
        QTest::newRow("local style sheet stays")
            << QByteArray("<link rel=\"stylesheet\" href=\"style.css\">")
            << QByteArray("<link rel=\"stylesheet\" href=\"style.css\">");
        // Only iframe and frame lose their src. A frameset merely begins with the same letters and
        // keeps it.
        QTest::newRow("frames")
            << QByteArray(
                   "<iframe src=\"http://h/a\"></iframe><FRAME SRC=\'http://h/b\'><frameset src=x>")
            << QByteArray(
                   "<iframe data-disarmed-src=\"http://h/a\"></iframe><FRAME "
                   "data-disarmed-SRC=\'http://h/b\'><frameset src=x>");
        QTest::newRow("look-alike elements stay") << QByteArray(
                                                         "<metadata http-equiv=\"refresh\"><linked "
                                                         "rel=\"preconnect\"><img src=\"a.png\">")
                                                  << QByteArray(
                                                         "<metadata http-equiv=\"refresh\"><linked "
                                                         "rel=\"preconnect\"><img src=\"a.png\">");
        QTest::newRow("unterminated tag") << QByteArray("<p>x</p><meta http-equiv=\"refresh")
                                          << QByteArray("<p>x</p><meta http-equiv=\"refresh");
    }
    void disarm_network_orders() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(applied(::disarm_network_orders, text), expected);
    }

    // Text holding exactly "<html>" or "<head>" anywhere passes as a page already. Attributes or
    // capitals do not match, so those results are wrapped once more and end up nested.
    void wrap_as_page_data() {
        add_columns();
        QTest::newRow("fragment") << QByteArray("<div>x</div>")
                                  << QByteArray("<html><body><div>x</div></body></html>");
        QTest::newRow("empty") << QByteArray() << QByteArray("<html><body></body></html>");
        QTest::newRow("text with markup stays markup")
            << QByteArray("a <b>&</b>") << QByteArray("<html><body>a <b>&</b></body></html>");
        QTest::newRow("html with attributes and no head")
            << QByteArray("<html lang=\"ja\"><body/></html>")
            << QByteArray("<html><body><html lang=\"ja\"><body/></html></body></html>");
        QTest::newRow("capitals") << QByteArray("<HTML><HEAD></HEAD></HTML>")
                                  << QByteArray(
                                         "<html><body><HTML><HEAD></HEAD></HTML></body></html>");
        QTest::newRow("head anywhere") << QByteArray("x<head>") << QByteArray("x<head>");
        QTest::newRow("html anywhere") << QByteArray("<p/><html>") << QByteArray("<p/><html>");
    }
    void wrap_as_page() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(applied(::wrap_as_page, text), expected);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(XsltOutputTest)
#include "test_xslt_output.moc"
