/*
 * Runs xslt_page on real files and compares the finished page, or checks that there is none. A
 * test writes its document, stylesheets and side files into its own XsltFixture, names a root
 * folder that loads must stay within, and calls the route directly or through run(). Expected
 * pages carry "{P}" where the policy belongs, which with_policy() fills in before the comparison.
 * Most tests are pairs of a data table and a body. Two of them go below the route, to
 * resolved_reference and to libxml2's own Shift_JIS writer, and the last one calls the route from
 * several threads.
 */
#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QTest>
#include <QMap>
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "preview/page_confinement.h"
#include "preview/page_policy.h"
#include "preview/result_references.h"
#include "preview/xslt_route.h"
#include "preview/xslt_route_libraries.h"
#include "xslt_fixture.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"
#include "tests/support/file_fixtures.h"

namespace {

// The expected page with the policy in place of "{P}".
QByteArray with_policy(QByteArray page) {
    // The page is a by-value copy, so the replacement does not touch the caller's row. The policy
    // is taken by pointer and length and so does not rely on a closing zero. A page without "{P}"
    // comes back unchanged.
    return page.replace("{P}", QByteArray(page_policy_meta.data(),
                                          static_cast<qsizetype>(page_policy_meta.size())));
}

using Files = QMap<QString, QByteArray>;

// extension-element-prefixes makes exsl:document an instruction to carry out; without it the
// element would simply be copied to the result. The other prefixes serve only function calls and
// need no such entry.
const QByteArray exslt_namespaces =
    "xmlns:exsl=\"http://exslt.org/common\" xmlns:math=\"http://exslt.org/math\" "
    "xmlns:str=\"http://exslt.org/strings\" xmlns:set=\"http://exslt.org/sets\" "
    "xmlns:date=\"http://exslt.org/dates-and-times\" extension-element-prefixes=\"exsl\"";

// Handed to stylesheet() as its second argument, so that the unprefixed elements of a template
// belong to XHTML.
const QByteArray xhtml_namespace = "xmlns=\"http://www.w3.org/1999/xhtml\"";

// A form in the XHTML namespace with the empty elements its author wrote, in the XML method
// by default.
const QByteArray xhtml_form_body =
    "<html><head><title>t</title></head><body><a name=\"top\"/><h1>見出し</h1><div/>"
    "<table><tr><td/></tr></table><textarea/><p>after</p><br/><img src=\"#s\"/></body></html>";
// Compared with the body above, the head gains a charset meta and the anchor an id equal to its
// name. The empty a, div, td and textarea are written with an end tag, while meta, br and img,
// which have none in HTML, keep the short form.
const QByteArray xhtml_form_page =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta http-equiv=\"Content-Type\" "
    "content=\"text/html; charset=UTF-8\" /><title>t</title></head><body><a name=\"top\" "
    "id=\"top\"></a><h1>見出し</h1><div></div><table><tr><td></td></tr></table>"
    "<textarea></textarea><p>after</p><br /><img src=\"#s\" /></body></html>\n";

// Copies the document element as it stands, so the page shows what the parser made of the source,
// for instance what an entity was replaced with. Without the XML declaration, the copy of a plain
// <r> is a fragment and gets wrapped.
const QByteArray copy_root = stylesheet(R"xsl(<xsl:output method="xml" omit-xml-declaration="yes"/>
<xsl:template match="/"><xsl:copy-of select="*"/></xsl:template>)xsl");

// Runs the route on doc.xml and main.xsl (plus `extra` files) in a fresh folder.
std::optional<std::string> run(XsltFixture& fixture, const QByteArray& xml, const QByteArray& xsl,
                               const Files& extra = {}) {
    // A null array means no doc.xml at all, so the route is given a path where no file exists. The
    // test is isNull, not isEmpty, because an empty document would be a different case.
    if (!xml.isNull()) {
        fixture.write("doc.xml", xml);
    }
    fixture.write("main.xsl", xsl);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        fixture.write(it.key(), it.value());
    }
    // The fixture's whole folder is the root here, so every file written above may be loaded.
    // Tests of the boundary call xslt_page themselves with a narrower root.
    return xslt_page(fixture.path("doc.xml"), fixture.path("main.xsl"), fixture.root(),
                     PagePlace::Elsewhere);
}

// Lists the direct entries only, but folders and hidden files among them, so a folder made by a
// stylesheet shows up by its own name. Sorting by name gives a fixed order to compare with.
QStringList files_below(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

}  // namespace

// The XSLT route through real stylesheets: output forms and encodings, local imports and
// documents, what it refuses, and several threads at once.
class XsltRouteTest : public QObject {
    Q_OBJECT

private slots:
    // Pages are compared whole, byte by byte, so these rows also fix where the policy goes: at the
    // very start, or right after an XML declaration.
    void exact_pages_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("xsl");
        QTest::addColumn<Files>("extra");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray doc = "<r>x</r>";

        // The line break before </body> is the serializer's own: it ends an XML document with one,
        // and the wrapping is put around it.
        QTest::newRow("fragment is wrapped")
            << doc << stylesheet(R"xsl(<xsl:output method="xml" omit-xml-declaration="yes"/>
<xsl:template match="/"><div><xsl:value-of select="r"/></div></xsl:template>)xsl")
            << Files{} << QByteArray("{P}<html><body><div>x</div>\n</body></html>");
        // A result with nothing in it is still a page. It must not be taken for a failure, which
        // would be an absent value.
        QTest::newRow("empty result") << doc << stylesheet(R"xsl(<xsl:template match="/"/>)xsl")
                                      << Files{} << QByteArray("{P}<html><body></body></html>");
        // The text method writes characters without escaping, so &lt;b&gt; in the stylesheet
        // reaches the page as <b> and the browser will read it as markup. The wrapping adds no
        // escaping of its own.
        QTest::newRow("text output stays unescaped")
            << doc << stylesheet(R"xsl(<xsl:output method="text"/>
<xsl:template match="/">a &lt;b&gt;&amp;&lt;/b&gt; <xsl:value-of select="r"/></xsl:template>)xsl")
            << Files{} << QByteArray("{P}<html><body>a <b>&</b> x</body></html>");
        // The lang attribute keeps "<html>" from being found and there is no <head>, so the whole
        // document is wrapped as if it were a fragment.
        QTest::newRow("html lang=ja without head is wrapped")
            << doc << stylesheet(R"xsl(<xsl:output method="html"/>
<xsl:template match="/"><html lang="ja"><body><p>x</p></body></html></xsl:template>)xsl")
            << Files{}
            << QByteArray(
                   "{P}<html><body><html lang=\"ja\"><body><p>x</p></body></html>\n</body></html>");
        // An XML declaration is valid only at the start, so the policy follows it. The encoding
        // has to go because the page's bytes are UTF-8, and Shift_JIS would no longer be true.
        QTest::newRow("XML declaration loses its encoding")
            << doc << stylesheet(R"xsl(<xsl:output method="xml" encoding="Shift_JIS"/>
<xsl:template match="/"><html><head/><body>日本語ｶﾀｶﾅ</body></html></xsl:template>)xsl")
            << Files{}
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n{P}<html><head/><body>日本語ｶﾀｶﾅ</body></html>\n");
        // The main stylesheet has no template for r. "imported x" can appear only if the imported
        // rule is found and applied.
        QTest::newRow("xsl:import of a sibling file")
            << doc << stylesheet(R"xsl(<xsl:import href="common.xsl"/>
<xsl:output method="xml" omit-xml-declaration="yes"/>
<xsl:template match="/"><div><xsl:apply-templates/></div></xsl:template>)xsl")
            << Files{{"common.xsl",
                      stylesheet(
                          R"xsl(<xsl:template match="r"><p>imported <xsl:value-of select="."/></p></xsl:template>)xsl")}}
            << QByteArray("{P}<html><body><div><p>imported x</p></div>\n</body></html>");
        // A string given to document() is resolved against the stylesheet that holds the call,
        // here main.xsl, so data.xml is looked for beside it and not in parts/.
        QTest::newRow("xsl:include from a sub-folder and document() of a sibling")
            << doc << stylesheet(R"xsl(<xsl:include href="parts/part.xsl"/>
<xsl:output method="text"/>
<xsl:template match="/"><xsl:call-template name="part"/>+<xsl:value-of select="document('data.xml')/d"/></xsl:template>)xsl")
            << Files{{"parts/part.xsl",
                      stylesheet(R"xsl(<xsl:template name="part">included</xsl:template>)xsl")},
                     {"data.xml", "<d>read</d>"}}
            << QByteArray("{P}<html><body>included+read</body></html>");
        // The entity's text holds markup, so copying r's children must give a real <b> element
        // followed by text. The kind attribute is nowhere in the source element and can only come
        // from the default in the ATTLIST.
        QTest::newRow("internal entities substituted, attribute defaults added")
            << QByteArray(
                   R"xsl(<!DOCTYPE r [<!ENTITY e "<b>bold</b> text"><!ATTLIST r kind CDATA "fixed-kind">]><r>&e;</r>)xsl")
            << stylesheet(R"xsl(<xsl:output method="xml" omit-xml-declaration="yes"/>
<xsl:template match="/"><out><xsl:value-of select="r/@kind"/>|<xsl:copy-of select="r/node()"/></out></xsl:template>)xsl")
            << Files{}
            << QByteArray("{P}<html><body><out>fixed-kind|<b>bold</b> text</out>\n</body></html>");
        // One call from each namespace: the largest of 3, 7 and 3 is 7, "a,b,c" splits into 3
        // tokens, the distinct values are 3 and 7 and so count 2, the year is 2024, and the
        // variable turned into a node-set holds 2 elements.
        QTest::newRow("EXSLT functions")
            << QByteArray("<r><n>3</n><n>7</n><n>3</n></r>")
            << stylesheet(R"xsl(<xsl:output method="text"/>
<xsl:template match="/"><xsl:value-of select="math:max(r/n)"/>|<xsl:value-of select="count(str:tokenize('a,b,c', ','))"/>|<xsl:value-of select="count(set:distinct(r/n))"/>|<xsl:value-of select="date:year('2024-05-01')"/>|<xsl:variable name="v"><i>1</i><i>2</i></xsl:variable><xsl:value-of select="count(exsl:node-set($v)/i)"/></xsl:template>)xsl",
                          exslt_namespaces)
            << Files{} << QByteArray("{P}<html><body>7|3|2|2024|2</body></html>");
        // Each value holds a ">", so a count of attributes that took the first ">" for the end of
        // the tag would see only one of them.
        QByteArray many_attributes;
        for (int i = 0; i < 10'000; ++i) {
            many_attributes += " a" + QByteArray::number(i) + "=\"v>\"";
        }
        // This count still passes; failures_data has ten times as many and expects no page. The
        // two rows hold the limit between them.
        QTest::newRow("10,000 attributes on one element, as many as may be")
            << "<r" + many_attributes + "/>"
            << stylesheet(
                   R"xsl(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="count(r/@*)"/></xsl:template>)xsl")
            << Files{} << QByteArray("{P}<html><body>10000</body></html>");
        // Without terminate the message does not stop the transformation, and its text "note"
        // stays out of the page.
        QTest::newRow("xsl:message without terminate")
            << doc << stylesheet(R"xsl(<xsl:output method="text"/>
<xsl:template match="/"><xsl:message>note</xsl:message>done</xsl:template>)xsl")
            << Files{} << QByteArray("{P}<html><body>done</body></html>");
        // A refused document() gives an empty node-set, so the count is 0 and the transformation
        // goes on. The address is the machine itself, so the row needs no outside host.
        QTest::newRow("document() from the network yields nothing")
            << doc
            << stylesheet(
                   "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                   "<xsl:value-of select=\"count(document('http://127.0.0.1:9/x.xml'))\"/>"
                   "</xsl:template>")
            << Files{} << QByteArray("{P}<html><body>0</body></html>");
    }
    // The browser reads the page as HTML: an element the XML method writes empty would be a
    // start tag there, and the rest of the page would fall into it.
    void xhtml_results_read_as_html_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("expected");
        // A null array adds no xsl:output. XSLT then chooses the HTML method only for an html
        // element without a namespace; this one has the XHTML namespace, so the XML method
        // applies.
        QTest::newRow("by default") << QByteArray() << "{P}" + xhtml_form_page;
        // Indenting may add white space between elements but not inside the empty ones: a line
        // break within textarea or the anchor would become content.
        QTest::newRow("the XML method named, indented")
            << QByteArray("<xsl:output method=\"xml\" indent=\"yes\"/>")
            << QByteArray(
                   "{P}<html xmlns=\"http://www.w3.org/1999/xhtml\">\n  <head>\n    <meta "
                   "http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n"
                   "    <title>t</title>\n  </head>\n  <body>\n    <a name=\"top\" "
                   "id=\"top\"></a>\n    <h1>見出し</h1>\n    <div></div>\n    <table>\n"
                   "      <tr>\n        <td></td>\n      </tr>\n    </table>\n    "
                   "<textarea></textarea>\n    <p>after</p>\n    <br />\n    <img "
                   "src=\"#s\" />\n  </body>\n</html>\n");
        // The policy comes after the document type, because a browser ignores a document type that
        // follows other markup and would fall back to quirks mode.
        QTest::newRow("a document type other than XHTML 1.0's")
            << QByteArray("<xsl:output doctype-system=\"about:legacy-compat\"/>")
            << "<!DOCTYPE html SYSTEM \"about:legacy-compat\">\n{P}" + xhtml_form_page;
        // The same page as with no encoding named, meta included: the name must leave no trace.
        QTest::newRow("Shift_JIS named")
            << QByteArray("<xsl:output encoding=\"Shift_JIS\"/>") << "{P}" + xhtml_form_page;
    }
    void xhtml_results_read_as_html() {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, expected);
        XsltFixture fixture;
        const std::optional<std::string> page = run(
            fixture, "<r/>",
            stylesheet(output + "<xsl:template match=\"/\">" + xhtml_form_body + "</xsl:template>",
                       xhtml_namespace));
        // QVERIFY returns from the function when it fails, so the dereference on the next line is
        // reached only with a page. The other tests rely on the same order.
        QVERIFY(page.has_value());
        QCOMPARE(QByteArray::fromStdString(*page), with_policy(expected));
    }

    void exact_pages() {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, xsl);
        QFETCH(Files, extra);
        QFETCH(QByteArray, expected);
        XsltFixture fixture;
        const std::optional<std::string> page = run(fixture, xml, xsl, extra);
        QVERIFY(page.has_value());
        QCOMPARE(QByteArray::fromStdString(*page), with_policy(expected));
    }

    void encodings_data() {
        QTest::addColumn<QByteArray>("xsl");
        QTest::addColumn<Files>("extra");
        QTest::addColumn<QByteArrayList>("present");
        // The HTML method adds a meta that names the output encoding. It must read UTF-8 in the
        // page, or a browser would decode the UTF-8 bytes as Shift_JIS.
        QTest::newRow("Shift_JIS html output, its charset meta rewritten")
            << stylesheet(R"xsl(<xsl:output method="html" encoding="Shift_JIS"/>
<xsl:template match="/"><html><head><title>題</title></head><body><p>日本語の本文 ｶﾀｶﾅ</p></body></html></xsl:template>)xsl")
            << Files{}
            << QByteArrayList{
                   "<title>題</title>", "<p>日本語の本文 ｶﾀｶﾅ</p>",
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"};
        // Here the meta is part of the stylesheet's own template, so the serializer has no hand in
        // it and the route has to rewrite it in the finished text.
        QTest::newRow("meta charset written by the stylesheet")
            << stylesheet(
                   R"xsl(<xsl:output method="xml" encoding="Shift_JIS" omit-xml-declaration="yes"/>
<xsl:template match="/"><html><head><meta charset="Shift_JIS"/></head><body>日本</body></html></xsl:template>)xsl")
            << Files{} << QByteArrayList{"<head><meta charset=\"UTF-8\"/></head><body>日本</body>"};
        // The main stylesheet has no xsl:output, so both the method and the encoding must be
        // picked up from the import. The piece has its policy filled in here because the test body
        // does not do it.
        QTest::newRow("encoding named only in an imported stylesheet")
            << stylesheet(R"xsl(<xsl:import href="output.xsl"/>
<xsl:template match="/"><html><head/><body>日本語</body></html></xsl:template>)xsl")
            << Files{{"output.xsl",
                      stylesheet(R"xsl(<xsl:output method="xml" encoding="EUC-JP"/>)xsl")}}
            << QByteArrayList{with_policy(
                   "<?xml version=\"1.0\"?>\n{P}<html><head/><body>日本語</body></html>")};
    }
    void encodings() {
        QFETCH(QByteArray, xsl);
        QFETCH(Files, extra);
        QFETCH(QByteArrayList, present);
        XsltFixture fixture;
        const std::optional<std::string> page = run(fixture, "<r/>", xsl, extra);
        QVERIFY(page.has_value());
        const QByteArray text = QByteArray::fromStdString(*page);
        for (const QByteArray& piece : present) {
            QVERIFY2(text.contains(piece), text.constData());
        }
        // Looks through the whole page, not just the expected pieces, since a name left in a
        // declaration or a meta would do harm wherever it stood. The page itself is the failure
        // message.
        QVERIFY2(!text.contains("Shift_JIS") && !text.contains("EUC-JP"), text.constData());
    }

    // The result is serialized once, in UTF-8, whatever xsl:output names: the page holds the
    // characters themselves, also those the named encoding cannot hold, no byte-order mark and
    // no trace of the name.
    void output_encodings_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("text");
        const QByteArray japanese = "日本語 ｶﾀｶﾅ ①㈱髙";
        // Three methods with six encodings each give 18 rows, named for example "xml, Shift_JIS".
        for (const char* method : {"xml", "html", "text"}) {
            QTest::addRow("%s, none named", method)
                << QByteArray(method) << QByteArray() << japanese;
            QTest::addRow("%s, utf-8 in lower case", method)
                << QByteArray(method) << QByteArray("utf-8") << japanese;
            QTest::addRow("%s, Shift_JIS", method)
                << QByteArray(method) << QByteArray("Shift_JIS") << japanese;
            QTest::addRow("%s, EUC-JP", method)
                << QByteArray(method) << QByteArray("EUC-JP") << QByteArray("日本語 ｶﾀｶﾅ");
            QTest::addRow("%s, UTF-16", method)
                << QByteArray(method) << QByteArray("UTF-16") << japanese;
            // The é fits ISO-8859-1 and the Japanese does not, so the row mixes characters the
            // named encoding can and cannot hold. Both must come out as themselves.
            QTest::addRow("%s, ISO-8859-1 cannot hold Japanese", method)
                << QByteArray(method) << QByteArray("ISO-8859-1") << QByteArray("café " + japanese);
        }
    }
    void output_encodings() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, text);
        // With a null array the attribute is left out altogether, which is not the same as naming
        // an empty encoding.
        const QByteArray output =
            "<xsl:output method=\"" + method + "\"" +
            (encoding.isNull() ? QByteArray() : " encoding=\"" + encoding + "\"") + "/>";
        XsltFixture fixture;
        const std::optional<std::string> page = run(
            fixture, "<r>" + text + "</r>",
            stylesheet(output +
                       "<xsl:template match=\"/\"><html><head><title>t</title></head>"
                       "<body><p><xsl:value-of select=\"r\"/></p></body></html></xsl:template>"));
        QVERIFY(page.has_value());
        const QByteArray result = QByteArray::fromStdString(*page);
        // The text method drops the tags, so the title's "t" runs straight into the paragraph: "t"
        // followed by the text. The other two methods keep the paragraph's tags.
        QVERIFY2(result.contains(method == "text" ? "t" + text : "<p>" + text + "</p>"),
                 result.constData());
        // A serializer writing to an encoding that lacks a character falls back to references such
        // as &#26085; for 日. Finding none shows that the output was not written in the named
        // encoding first.
        QVERIFY2(!result.contains("&#"), result.constData());
        // A null name has to be skipped because every byte array contains the empty one, and the
        // check would fail on any page.
        QVERIFY2(encoding.isNull() || encoding == "utf-8" || !result.contains(encoding),
                 result.constData());
        // The three bytes are U+FEFF in UTF-8. UTF-16 output begins with that mark, and it must
        // not survive at the head of the page.
        QVERIFY(!result.startsWith("\xEF\xBB\xBF"));
    }

    // Every Shift_JIS label reads with the Windows table, as the text tree reads it: ①, ㈱, 髙
    // and 纊 (IBM and NEC-selected IBM extensions), 0x5C as the backslash. The page is
    // serialized in UTF-8 whatever the output encoding, so ¥ and 〜, which Shift_JIS cannot
    // hold, stay themselves, never the backslash and ～ of their best-fit codes. The comment's
    // 40,000 bytes put characters across the parser's reads.
    void windows_932_labels_data() {
        QTest::addColumn<QByteArray>("input_label");
        QTest::addColumn<QByteArray>("output_label");
        QTest::newRow("Shift_JIS in, Shift_JIS out")
            << QByteArray("Shift_JIS") << QByteArray("Shift_JIS");
        QTest::newRow("Windows-31J in, UTF-8 out")
            << QByteArray("Windows-31J") << QByteArray("UTF-8");
        QTest::newRow("CP932 in, CP932 out") << QByteArray("CP932") << QByteArray("CP932");
        QTest::newRow("MS_Kanji in, Windows-31J out")
            << QByteArray("MS_Kanji") << QByteArray("Windows-31J");
        QTest::newRow("shift_jis in lower case, SJIS out")
            << QByteArray("shift_jis") << QByteArray("SJIS");
    }
    void windows_932_labels() {
        QFETCH(QByteArray, input_label);
        QFETCH(QByteArray, output_label);
        // The repeat gives 20,000 copies of a two-byte character. With the label Shift_JIS 47
        // bytes come before the first copy, so each copy begins at an odd offset and a read that
        // ends at an even one cuts a character in two. The bytes in <r> are, in order, ①, ㈱, 髙, 纊
        // and the backslash.
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"" + input_label + "\"?><!--x" +
                               QByteArray("\x87\x40").repeated(20000) +
                               "--><r>\x87\x40\x87\x8A\xFB\xFC\xED\x40\\</r>";
        // The stylesheet carries the same label as the document and has raw Windows bytes in its
        // title, so its parsing is tested with the same table. The yen sign and the wave dash are
        // written as references because bytes under this label cannot express them.
        const QByteArray xsl =
            "<?xml version=\"1.0\" encoding=\"" + input_label + "\"?>" +
            stylesheet(
                "<xsl:output method=\"html\" encoding=\"" + output_label +
                "\"/>"
                "<xsl:template match=\"/\"><html><head><title>\x87\x40\x87\x8A</title></head>"
                "<body><p><xsl:value-of select=\"r\"/></p><p>&#165;&#x301C;</p></body></html>"
                "</xsl:template>");
        XsltFixture fixture;
        const std::optional<std::string> page = run(fixture, xml, xsl);
        QVERIFY(page.has_value());
        const QByteArray text = QByteArray::fromStdString(*page);
        // One piece for each way in: the title comes from the stylesheet's bytes, the first
        // paragraph from the document's bytes, and the second from character references.
        for (const QByteArray& piece : {QByteArray("<title>①㈱</title>"),
                                        QByteArray("<p>①㈱髙纊\\</p>"), QByteArray("<p>¥〜</p>")}) {
            QVERIFY2(text.contains(piece), text.constData());
        }
    }

    // libxml2 writes every Shift_JIS label with the Windows table too, and a character without
    // an exact code (¥, 〜) as a character reference, never as its best-fit code.
    void writes_shift_jis_labels_with_the_windows_table_data() {
        QTest::addColumn<QByteArray>("label");
        // Different spellings and a difference in case only, each looked up on its own, so one
        // label left with another table would fail by name.
        for (const char* label :
             {"Shift_JIS", "shift_jis", "Windows-31J", "CP932", "MS_Kanji", "SJIS", "Shift-JIS"}) {
            QTest::newRow(label) << QByteArray(label);
        }
    }
    void writes_shift_jis_labels_with_the_windows_table() {
        QFETCH(QByteArray, label);
        // This class has no initTestCase, and the test goes to libxml2 without passing through
        // xslt_page, so it has to prepare the libraries itself before looking up a converter.
        prepare_xslt_libraries();
        xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(label.constData());
        QVERIFY(handler != nullptr);
        const QByteArray text = "①㈱髙\\¥〜";
        xmlBufferPtr in = xmlBufferCreate();
        xmlBufferPtr out = xmlBufferCreate();
        xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(text.constData()),
                     static_cast<int>(text.size()));
        // Reads UTF-8 from the input buffer and appends the converted bytes to the output buffer.
        // A negative result means failure; it is kept and checked only after the clean-up.
        const int written = xmlCharEncOutFunc(handler, out, in);
        // Makes its own copy of the bytes, so the buffer can be freed before they are compared.
        const QByteArray bytes(reinterpret_cast<const char*>(xmlBufferContent(out)),
                               xmlBufferLength(out));
        // The buffers and the handler are released before the checks, because a failing QVERIFY or
        // QCOMPARE returns at once and would leave them allocated.
        xmlBufferFree(in);
        xmlBufferFree(out);
        xmlCharEncCloseFunc(handler);
        QVERIFY(written >= 0);
        // The first three characters take two bytes each and the backslash one. The last two have
        // no exact code and become decimal references: 165 is the yen sign, and 12316 is 0x301C,
        // the wave dash.
        QCOMPARE(bytes, QByteArray("\x87\x40\x87\x8A\xFB\xFC\\&#165;&#12316;"));
    }

    // A reference as the page writes it out against the document's folder F.
    void resolved_reference_data() {
        QTest::addColumn<QByteArray>("reference");
        QTest::addColumn<QByteArray>("resolved");  // empty: stays as it is
        QTest::newRow("file beside") << QByteArray("logo.gif") << QByteArray("F/logo.gif");
        // The folder is put in front and ".." is not folded, so the reader of the page does that.
        QTest::newRow("sub-folder and ..")
            << QByteArray("../common/style.css") << QByteArray("F/../common/style.css");
        QTest::newRow("query and fragment kept")
            << QByteArray("a.html?x=1&y=2#s") << QByteArray("F/a.html?x=1&y=2#s");
        // White space around a reference is not part of it, but a space inside belongs to the name
        // and becomes %20.
        QTest::newRow("spaces trimmed, inner one encoded")
            << QByteArray(" img/a b.png\n") << QByteArray("F/img/a%20b.png");
        // Each of the two characters is three bytes in UTF-8 and so becomes three escapes, six in
        // all; ".png" needs none.
        QTest::newRow("Japanese encoded as UTF-8")
            << QByteArray("画像.png") << QByteArray("F/%E7%94%BB%E5%83%8F.png");
        // A percent sign is left alone. Encoding it again would give a%2520b.png, a different
        // file.
        QTest::newRow("escape kept") << QByteArray("a%20b.png") << QByteArray("F/a%20b.png");
        QTest::newRow("backslash as slash")
            << QByteArray("img\\a.png") << QByteArray("F/img/a.png");
        // An anchor points into the page itself. With the folder in front it would lead away from
        // the page, so it has to stay.
        QTest::newRow("anchor") << QByteArray("#sec1") << QByteArray();
        QTest::newRow("query only") << QByteArray("?page=2") << QByteArray();
        QTest::newRow("empty") << QByteArray("") << QByteArray();
        QTest::newRow("absolute path") << QByteArray("/usr/share/a.png") << QByteArray();
        QTest::newRow("network path") << QByteArray("//host/a.png") << QByteArray();
        QTest::newRow("web address") << QByteArray("https://example.com/a.png") << QByteArray();
        QTest::newRow("data URL") << QByteArray("data:image/gif;base64,R0lG") << QByteArray();
        // The scheme is recognised whatever its case, so the reference counts as absolute.
        QTest::newRow("mailto") << QByteArray("MailTo:a@example.com") << QByteArray();
        // A colon marks a scheme only when no slash comes before it. Here "a/b" comes first, so
        // this is a file name with a colon in it.
        QTest::newRow("colon after a slash is a path")
            << QByteArray("a/b:c.png") << QByteArray("F/a/b:c.png");
    }
    void resolved_reference() {
        QFETCH(QByteArray, reference);
        QFETCH(QByteArray, resolved);
        // The folder is passed with its closing slash, and an empty result tells the caller to
        // leave the reference as written.
        QCOMPARE(QByteArray::fromStdString(::resolved_reference(reference.toStdString(), "F/")),
                 resolved);
    }

    // The page is read from the temporary directory: what it refers to must still be found
    // beside the document, as when a browser transformed the document itself.
    void relative_references_resolve_against_the_document_folder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("body");
        // Holds a PagePlace as a plain int; the test body casts it back.
        QTest::addColumn<int>("place");
        QTest::addColumn<QByteArray>("expected");  // {F}: the folder's URI, {N}: the script notice
        // The only row with a script, and so the only one whose page opens with the notice. The
        // link to a document is resolved just like the image, the style sheet and the script.
        QTest::newRow("image, style sheet, script and link")
            << "pkg"
            << QByteArray(
                   "<link rel=\"stylesheet\" href=\"style.css\"/><img "
                   "src=\"img/logo.png\"/><script src=\"a.js\"/><a href=\"other.pdf\">o</a>")
            << int(PagePlace::Elsewhere)
            << QByteArray(
                   "{N}<link rel=\"stylesheet\" href=\"{F}style.css\"><img "
                   "src=\"{F}img/logo.png\"><script src=\"{F}a.js\"></script><a "
                   "href=\"{F}other.pdf\">o</a>");
        QTest::newRow("anchors and absolute references stay")
            << "pkg"
            << QByteArray(
                   "<a href=\"#sec1\">s</a><a name=\"sec1\" "
                   "href=\"https://example.com/\">e</a><img src=\"data:image/gif;base64,R0lG\"/>")
            << int(PagePlace::Elsewhere)
            << QByteArray(
                   "<a href=\"#sec1\">s</a><a name=\"sec1\" "
                   "href=\"https://example.com/\">e</a><img src=\"data:image/gif;base64,R0lG\">");
        // The data attribute is a reference on object only; on a div it is an unknown attribute
        // and must keep its text.
        QTest::newRow("object data, not a div's")
            << "pkg" << QByteArray("<object data=\"movie.swf\"></object><div data=\"x.txt\"></div>")
            << int(PagePlace::Elsewhere)
            << QByteArray("<object data=\"{F}movie.swf\"></object><div data=\"x.txt\"></div>");
        QTest::newRow("tags in capitals")
            << "pkg" << QByteArray("<IMG SRC=\"logo.png\"/>") << int(PagePlace::Elsewhere)
            << QByteArray("<IMG SRC=\"{F}logo.png\">");
        // In a URI a bare "#" would begin the fragment and cut the path short at "No.1", so it
        // must be escaped in the folder's address, as must the space.
        QTest::newRow("# and space in the folder")
            << "No.1#2 a" << QByteArray("<img src=\"logo.png\"/>") << int(PagePlace::Elsewhere)
            << QByteArray("<img src=\"{F}logo.png\">");
        // Left active, the base would send every relative reference to its own address. Its href
        // is renamed, and the image is resolved against the document's folder as if the base were
        // not there.
        QTest::newRow("an own <base> is disarmed and counts for nothing")
            << "pkg" << QByteArray("<base href=\"http://example.com/\"/><img src=\"logo.png\"/>")
            << int(PagePlace::Elsewhere)
            << QByteArray(
                   "<base data-disarmed-href=\"http://example.com/\"><img src=\"{F}logo.png\">");
        // A page that lies beside the document finds relative references without help, so none is
        // rewritten.
        QTest::newRow("beside the document, as written")
            << "pkg" << QByteArray("<img src=\"logo.png\"/>") << int(PagePlace::BesideDocument)
            << QByteArray("<img src=\"logo.png\">");
    }
    void relative_references_resolve_against_the_document_folder() {
        QFETCH(QString, folder);
        QFETCH(QByteArray, body);
        QFETCH(int, place);
        QFETCH(QByteArray, expected);
        XsltFixture fixture;
        fixture.write(folder + "/doc.xml", "<r/>");
        // What the page refers to is there: references to nothing are made inert.
        for (const char* name :
             {"style.css", "img/logo.png", "a.js", "other.pdf", "movie.swf", "logo.png"}) {
            fixture.write(folder + "/" + name, "x");
        }
        // The body is pasted into the template as markup, so each row's HTML must be well-formed
        // XML; that is why the rows write <img .../> and expect <img ...>.
        fixture.write(folder + "/view.xsl",
                      stylesheet("<xsl:output method=\"html\"/><xsl:template "
                                 "match=\"/\"><html><head><title>t</title></head><body>" +
                                 body + "</body></html></xsl:template>"));
        const std::optional<std::string> page =
            xslt_page(fixture.path(folder + "/doc.xml"), fixture.path(folder + "/view.xsl"),
                      fixture.root(), static_cast<PagePlace>(place));
        QVERIFY(page.has_value());
        // The canonical path follows links, so the expected address also holds where the temporary
        // folder is reached through one. It has no slash at its end, so one is added before the
        // conversion, and toEncoded escapes what a URI cannot hold.
        const QByteArray folder_uri =
            QUrl::fromLocalFile(QFileInfo(fixture.folder() + "/" + folder).canonicalFilePath() +
                                "/")
                .toEncoded();
        // The serializer's own line breaks aside.
        QVERIFY2(QByteArray::fromStdString(*page).replace("\n", "").contains(
                     "<body>" +
                     QByteArray(expected)
                         .replace("{F}", folder_uri)
                         .replace("{N}", QByteArray(script_notice_html.data(),
                                                    qsizetype(script_notice_html.size()))) +
                     "</body>"),
                 page->c_str());
    }

    // Every load of the route, whatever asks for it, reads a regular file inside the package
    // (pkg/) and nothing beside it (outside/), through a link, from a special file or from the
    // network; a refused import or include fails the route, a refused document() is empty and
    // a refused entity is left out. Nothing is said on stderr either way.
    void loads_stay_inside_the_package_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("xsl");
        // Null and empty differ here: null expects no page, while a refused load that does no
        // further harm still gives a page with empty brackets.
        QTest::addColumn<QByteArray>("expected");  // null: the route fails
        // Prints r's text and its attribute a in separate brackets, so a row can tell whether an
        // entity, an attribute default or both came from a DTD.
        const QByteArray value_of_r = stylesheet(
            R"xsl(<xsl:output method="text"/><xsl:template match="/">[<xsl:value-of select="r"/>][<xsl:value-of select="r/@a"/>]</xsl:template>)xsl");
        // Puts brackets around whatever document() returns, so that "[]" shows a load that gave
        // nothing while the transformation itself went through.
        const auto document_of = [](const char* uri) {
            return stylesheet(
                "<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of "
                "select=\"document('" +
                QByteArray(uri) + "')\"/>]</xsl:template>");
        };
        const auto entity_doc = [](const char* system_id) {
            return "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + QByteArray(system_id) +
                   "\">]><r>[&x;]</r>";
        };
        QTest::newRow("general entity of a package file")
            << entity_doc("inside.txt") << copy_root
            << QByteArray("{P}<html><body><r>[INSIDE]</r>\n</body></html>");
        QTest::newRow("general entity of a file beside the package")
            << entity_doc("../outside/secret.txt") << copy_root
            << QByteArray("{P}<html><body><r>[]</r>\n</body></html>");
        QTest::newRow("general entity of /etc/passwd")
            << entity_doc("file:///etc/passwd") << copy_root
            << QByteArray("{P}<html><body><r>[]</r>\n</body></html>");
        QTest::newRow("general entity through a link out of the package")
            << entity_doc("link-out.txt") << copy_root
            << QByteArray("{P}<html><body><r>[]</r>\n</body></html>");
        QTest::newRow("general entity from the network")
            << entity_doc("http://127.0.0.1:9/x.txt") << copy_root
            << QByteArray("{P}<html><body><r>[]</r>\n</body></html>");
        // The DTD both defines the entity and gives the attribute a default, so reading it fills
        // both brackets.
        QTest::newRow("external DTD subset in the package")
            << QByteArray(R"xsl(<!DOCTYPE r SYSTEM "inside.dtd"><r>&leak;</r>)xsl") << value_of_r
            << QByteArray("{P}<html><body>[INSIDE][INSIDE]</body></html>");
        // The document does not use the entity this time. The second bracket alone would show
        // SECRET if the file had been read.
        QTest::newRow("external DTD subset beside the package")
            << QByteArray(R"xsl(<!DOCTYPE r SYSTEM "../outside/secret.dtd"><r/>)xsl") << value_of_r
            << QByteArray("{P}<html><body>[][]</body></html>");
        // The element is empty and has no attribute of its own, so INSIDE in the second bracket
        // proves that %p; was fetched and its ATTLIST applied.
        QTest::newRow("parameter entity in the package")
            << QByteArray(R"xsl(<!DOCTYPE r [<!ENTITY % p SYSTEM "inside.dtd"> %p;]><r/>)xsl")
            << value_of_r << QByteArray("{P}<html><body>[][INSIDE]</body></html>");
        QTest::newRow("parameter entity beside the package")
            << QByteArray(
                   R"xsl(<!DOCTYPE r [<!ENTITY % p SYSTEM "../outside/secret.dtd"> %p;]><r/>)xsl")
            << value_of_r << QByteArray("{P}<html><body>[][]</body></html>");
        QTest::newRow("entity in the stylesheet, in the package")
            << QByteArray("<r/>")
            << "<!DOCTYPE xsl:stylesheet [<!ENTITY x SYSTEM \"inside.txt\">]>" +
                   stylesheet(
                       R"xsl(<xsl:output method="text"/><xsl:template match="/">[&x;]</xsl:template>)xsl")
            << QByteArray("{P}<html><body>[INSIDE]</body></html>");
        QTest::newRow("entity in the stylesheet, beside the package")
            << QByteArray("<r/>")
            << "<!DOCTYPE xsl:stylesheet [<!ENTITY x SYSTEM \"../outside/secret.txt\">]>" +
                   stylesheet(
                       R"xsl(<xsl:output method="text"/><xsl:template match="/">[&x;]</xsl:template>)xsl")
            << QByteArray("{P}<html><body>[]</body></html>");
        // The outer brackets come from the stylesheet and the inner ones from data.xml, which
        // names one entity inside the package and one outside. Only the first is filled, and the
        // refusal of the second does not lose the document.
        QTest::newRow("entities in a document() file, localisation style")
            << QByteArray("<r/>") << document_of("data.xml")
            << QByteArray("{P}<html><body>[[INSIDE][]]</body></html>");
        // The import itself is allowed and supplies the only template. Just the entity within it
        // points outside, so the route succeeds with empty brackets.
        QTest::newRow("entity in an imported stylesheet")
            << QByteArray("<r/>")
            << stylesheet(R"xsl(<xsl:import href="imported.xsl"/><xsl:output method="text"/>)xsl")
            << QByteArray("{P}<html><body>[]</body></html>");
        QTest::newRow("document() of a file beside the package")
            << QByteArray("<r/>") << document_of("../outside/data.xml")
            << QByteArray("{P}<html><body>[]</body></html>");
        QTest::newRow("document() of an absolute path outside")
            << QByteArray("<r/>") << document_of("/etc/hostname")
            << QByteArray("{P}<html><body>[]</body></html>");
        QTest::newRow("document() through a link out of the package")
            << QByteArray("<r/>") << document_of("link-out.xml")
            << QByteArray("{P}<html><body>[]</body></html>");
        // A reference is a URI: ".." is folded on its text, as a browser folds it.
        QTest::newRow("document() of link-dir/../data.xml is pkg/data.xml")
            << QByteArray("<r/>") << document_of("link-dir/../data.xml")
            << QByteArray("{P}<html><body>[[INSIDE][]]</body></html>");
#ifndef Q_OS_WIN  // Windows has no named pipes among files.
        // Opening a pipe for reading normally waits for a writer. None ever comes here, so a load
        // that opened it like a file would hang the test.
        QTest::newRow("document() of a named pipe does not block")
            << QByteArray("<r/>") << document_of("fifo.xml")
            << QByteArray("{P}<html><body>[]</body></html>");
#endif
        QTest::newRow("document() of a folder") << QByteArray("<r/>") << document_of("sub")
                                                << QByteArray("{P}<html><body>[]</body></html>");
        // A terminal would wait for input in the same way. It also lies outside the package, and
        // the result must be empty without a wait.
        QTest::newRow("document() of /dev/tty does not block")
            << QByteArray("<r/>") << document_of("/dev/tty")
            << QByteArray("{P}<html><body>[]</body></html>");
        // The outside stylesheet exists and would compile, so only the refusal can make this fail.
        // A null expectation stands for that.
        QTest::newRow("xsl:import of a stylesheet beside the package")
            << QByteArray("<r/>")
            << stylesheet(R"xsl(<xsl:import href="../outside/common.xsl"/>)xsl") << QByteArray();
        QTest::newRow("xsl:include through a link out of the package")
            << QByteArray("<r/>") << stylesheet(R"xsl(<xsl:include href="link-out.xsl"/>)xsl")
            << QByteArray();
        QTest::newRow("xsl:import of a stylesheet in a sub-folder of the package")
            << QByteArray("<r/>") << stylesheet(R"xsl(<xsl:import href="sub/common.xsl"/>)xsl")
            << QByteArray("{P}<html><body>INSIDE</body></html>");
        // Japanese names and spaces, which a browser percent-encodes and libxml2 alone refuses.
        QTest::newRow("xsl:import of a Japanese name with a space")
            << QByteArray("<r/>") << stylesheet(R"xsl(<xsl:import href="共通/部品 1.xsl"/>)xsl")
            << QByteArray("{P}<html><body>INSIDE</body></html>");
        // The included file has an include of its own, "部品 1.xsl", which is found only if it is
        // resolved against the folder 共通 and not against that of main.xsl.
        QTest::newRow("xsl:include of a Japanese name, and its own include")
            << QByteArray("<r/>") << stylesheet(R"xsl(<xsl:include href="共通/読込.xsl"/>)xsl")
            << QByteArray("{P}<html><body>INSIDE</body></html>");
        QTest::newRow("xsl:import of a Japanese name beside the package")
            << QByteArray("<r/>") << stylesheet(R"xsl(<xsl:import href="../outside/共通.xsl"/>)xsl")
            << QByteArray();
        QTest::newRow("document() of a Japanese name with a space")
            << QByteArray("<r/>") << document_of("様式 1.xml")
            << QByteArray("{P}<html><body>[様式]</body></html>");
        // The escapes spell the UTF-8 bytes of "様式 1.xml", so this must reach the same file as the
        // row above. Escaping the percent signs again would miss it.
        QTest::newRow("document() of that name percent-encoded")
            << QByteArray("<r/>") << document_of("%E6%A7%98%E5%BC%8F%201.xml")
            << QByteArray("{P}<html><body>[様式]</body></html>");
        // Names taken from nodes are resolved against the document that holds the node. The first
        // loop reads names from doc.xml and finds both files from pkg/. The second reads "様式
        // 2.xml" from sub/names.xml, and that file exists only in sub/.
        QTest::newRow("document() of the names in a node-set, each against its own base")
            << QByteArray("<r><n>様式 1.xml</n><n>sub/様式 2.xml</n></r>")
            << stylesheet(
                   R"xsl(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="document(r/n)">[<xsl:value-of select="."/>]</xsl:for-each><xsl:for-each select="document(document('sub/names.xml')/n)">[<xsl:value-of select="."/>]</xsl:for-each></xsl:template>)xsl")
            << QByteArray("{P}<html><body>[様式][様式2][様式2]</body></html>");
        QTest::newRow("document() of a Japanese name beside the package")
            << QByteArray("<r/>") << document_of("../outside/秘密.xml")
            << QByteArray("{P}<html><body>[]</body></html>");
    }
    void loads_stay_inside_the_package() {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, xsl);
        QFETCH(QByteArray, expected);
        // The fixture's links are named link-….
        if (xml.contains("link-") || xsl.contains("link-")) {
            QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
        }
        XsltFixture fixture;
        const QByteArray common = stylesheet(
            R"xsl(<xsl:output method="text"/><xsl:template match="/">INSIDE</xsl:template>)xsl");
        // Data files outside say SECRET and those in the package INSIDE, so a leak is visible in
        // the page. The outside stylesheets share their text with the inner ones; for them, the
        // sign of a refusal is that no page comes back.
        const Files files{
            {"outside/secret.txt", "SECRET root:x:0:0"},
            {"outside/secret.dtd", "<!ENTITY leak \"SECRET\"><!ATTLIST r a CDATA \"SECRET\">"},
            {"outside/data.xml", "<d>SECRET</d>"},
            {"outside/common.xsl", common},
            {"pkg/doc.xml", xml},
            {"pkg/main.xsl", xsl},
            {"pkg/inside.txt", "INSIDE"},
            {"pkg/inside.dtd", "<!ENTITY leak \"INSIDE\"><!ATTLIST r a CDATA \"INSIDE\">"},
            {"pkg/data.xml",
             R"xsl(<!DOCTYPE d [<!ENTITY in SYSTEM "inside.txt"><!ENTITY out SYSTEM "../outside/secret.txt">]><d>[&in;][&out;]</d>)xsl"},
            {"pkg/imported.xsl",
             "<!DOCTYPE xsl:stylesheet [<!ENTITY x SYSTEM \"../outside/secret.txt\">]>" +
                 stylesheet(R"xsl(<xsl:template match="/">[&x;]</xsl:template>)xsl")},
            {"pkg/sub/common.xsl", common},
            {"pkg/共通/部品 1.xsl", common},
            {"pkg/共通/読込.xsl", stylesheet(R"xsl(<xsl:include href="部品 1.xsl"/>)xsl")},
            {"pkg/様式 1.xml", "<d>様式</d>"},
            {"pkg/sub/様式 2.xml", "<d>様式2</d>"},
            {"pkg/sub/names.xml", "<n>様式 2.xml</n>"},
            {"outside/共通.xsl", common},
            {"outside/秘密.xml", "<d>SECRET</d>"},
        };
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            fixture.write(it.key(), it.value());
        }
        // Targets are relative to the link's own folder, pkg/. Through link-dir, the file system
        // would take "link-dir/.." to be the parent of outside/, which has no data.xml; folding
        // the text instead leads to pkg/data.xml. The row with that reference tells the two apart.
        for (const auto& [link, target] : {std::pair{"pkg/link-out.txt", "../outside/secret.txt"},
                                           std::pair{"pkg/link-out.xml", "../outside/data.xml"},
                                           std::pair{"pkg/link-out.xsl", "../outside/common.xsl"},
                                           std::pair{"pkg/link-dir", "../outside"}}) {
            QVERIFY(make_symbolic_link(target, fixture.path(QString::fromUtf8(link)).c_str()));
        }
#ifndef Q_OS_WIN
        QVERIFY(platform::test_support::make_named_pipe(fixture.path("pkg/fifo.xml").c_str()));
#endif
        // Started only after the fixture is complete, so it covers the route's call and not the
        // setup.
        StderrCapture stderr_output;
        // The root is pkg, not the whole fixture, which puts the readable files of outside/ beyond
        // the boundary.
        const std::optional<std::string> page =
            xslt_page(fixture.path("pkg/doc.xml"), fixture.path("pkg/main.xsl"),
                      fixture.path("pkg"), PagePlace::Elsewhere);
        QCOMPARE(stderr_output.text(), std::string());
        // Uses isNull, so a row that expects a page, however bare, is not mistaken for one that
        // expects a failure.
        QCOMPARE(page.has_value(), !expected.isNull());
        if (page) {
            QCOMPARE(QByteArray::fromStdString(*page), with_policy(expected));
        }
    }

    // The document and the stylesheet themselves are loads like any other.
    void refuses_a_document_or_stylesheet_outside_the_root_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("xsl");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("transformed");
        QTest::newRow("both inside") << "pkg/doc.xml"
                                     << "pkg/main.xsl"
                                     << "pkg" << true;
        QTest::newRow("stylesheet beside the root") << "pkg/doc.xml"
                                                    << "main.xsl"
                                                    << "pkg" << false;
        QTest::newRow("document beside the root") << "doc.xml"
                                                  << "pkg/main.xsl"
                                                  << "pkg" << false;
        QTest::newRow("root that does not exist") << "pkg/doc.xml"
                                                  << "pkg/main.xsl"
                                                  << "missing" << false;
        // The root must be a folder. The document's own path is not accepted, even though the
        // document would then be the root itself.
        QTest::newRow("root is the document itself") << "pkg/doc.xml"
                                                     << "pkg/main.xsl"
                                                     << "pkg/doc.xml" << false;
        // The link leads to pkg, so root and files agree once it is followed. Comparing the paths
        // as text would refuse this row.
        QTest::newRow("root named through a link") << "pkg/doc.xml"
                                                   << "pkg/main.xsl"
                                                   << "link-to-pkg" << true;
    }
    void refuses_a_document_or_stylesheet_outside_the_root() {
        QFETCH(QString, xml);
        QFETCH(QString, xsl);
        QFETCH(QString, root);
        QFETCH(bool, transformed);
        if (root.startsWith("link-")) {
            QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
        }
        XsltFixture fixture;
        // Both the inner and the outer place get a valid document, and the next loop does the same
        // for stylesheets. A row that expects no page can therefore not pass merely because a file
        // is missing.
        for (const char* name : {"doc.xml", "pkg/doc.xml"}) {
            fixture.write(QString::fromUtf8(name), "<r>x</r>");
        }
        for (const char* name : {"main.xsl", "pkg/main.xsl"}) {
            fixture.write(QString::fromUtf8(name), copy_root);
        }
        QVERIFY(make_symbolic_link("pkg", fixture.path("link-to-pkg").c_str()));
        QCOMPARE(xslt_page(fixture.path(xml), fixture.path(xsl), fixture.path(root),
                           PagePlace::Elsewhere)
                     .has_value(),
                 transformed);
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("xml");  // null: no XML file at all
        QTest::addColumn<QByteArray>("xsl");
        const QByteArray doc = "<r>x</r>";
        // The whole route must fail, not only the write: the template also produces a <p/>, which
        // must not come back as a page. The folder listing in the test body shows that nothing was
        // written.
        QTest::newRow("exsl:document writes a file")
            << doc
            << stylesheet(
                   R"xsl(<xsl:template match="/"><exsl:document href="written.txt" method="text">x</exsl:document><p/></xsl:template>)xsl",
                   exslt_namespaces);
        // The folder "made" does not exist beforehand. It would appear in the listing even if only
        // the folder were created and the file then refused.
        QTest::newRow("exsl:document creates a folder")
            << doc
            << stylesheet(
                   R"xsl(<xsl:template match="/"><exsl:document href="made/written.txt" method="text">x</exsl:document><p/></xsl:template>)xsl",
                   exslt_namespaces);
        // xsl:document belongs to XSLT 1.1, so the version that stylesheet() writes is changed to
        // match. The instruction needs no extension namespace, which makes it a second way to
        // write a file.
        QTest::newRow("xsl:document of XSLT 1.1")
            << doc
            << QByteArray(
                   stylesheet(
                       R"xsl(<xsl:template match="/"><xsl:document href="written.txt" method="text">x</xsl:document><p/></xsl:template>)xsl"))
                   .replace("version=\"1.0\"", "version=\"1.1\"");
        // By the time the message stops the transformation, "before" is already in the result.
        // Such a partial result must not be shown.
        QTest::newRow("xsl:message terminate=yes")
            << doc
            << stylesheet(
                   R"xsl(<xsl:template match="/"><p>before</p><xsl:message terminate="yes">stop</xsl:message></xsl:template>)xsl");
        QTest::newRow("stylesheet is not XSLT")
            << doc << QByteArray("<html><body><p>no stylesheet</p></body></html>");
        QTest::newRow("stylesheet is not well-formed")
            << doc << QByteArray("<xsl:stylesheet version=\"1.0\"");
        // The plus sign has no right-hand operand, so the XPath expression cannot be compiled
        // although the stylesheet is well-formed XML.
        QTest::newRow("stylesheet does not compile")
            << doc
            << stylesheet(
                   R"xsl(<xsl:template match="/"><xsl:value-of select="1 +"/></xsl:template>)xsl");
        QTest::newRow("imported stylesheet missing")
            << doc << stylesheet(R"xsl(<xsl:import href="missing.xsl"/>)xsl");
        QTest::newRow("unknown output encoding")
            << doc
            << stylesheet(
                   R"xsl(<xsl:output encoding="x-no-such-encoding"/><xsl:template match="/"><p/></xsl:template>)xsl");
        // The template calls itself without a condition and would never end by itself. The row
        // passes only if a limit stops it and the route reports that as an ordinary failure.
        QTest::newRow("runaway recursion")
            << doc
            << stylesheet(
                   R"xsl(<xsl:template match="/"><xsl:call-template name="loop"/></xsl:template>
<xsl:template name="loop"><xsl:call-template name="loop"/></xsl:template>)xsl");
        QTest::newRow("XML not well-formed") << QByteArray("<r><x></r>") << copy_root;
        QTest::newRow("XML with an undefined entity")
            << QByteArray("<r>&undefined;</r>") << copy_root;
        // run() writes no doc.xml for a null array, and the test body then leaves it out of the
        // expected listing.
        QTest::newRow("XML file missing") << QByteArray() << copy_root;
        // libxml2 would take minutes over it; the text tree shows it at once.
        QByteArray attributes;
        for (int i = 0; i < 100'000; ++i) {
            attributes += " a" + QByteArray::number(i) + "=\"v>\"";
        }
        QTest::newRow("100,000 attributes on one element") << "<r" + attributes + "/>" << copy_root;
        // The same load placed on an element of the stylesheet, because the stylesheet is parsed
        // too and needs the same limit.
        QTest::newRow("100,000 attributes in the stylesheet")
            << QByteArray("<r/>")
            << stylesheet("<xsl:template match=\"/\"><out" + attributes + "/></xsl:template>");
    }
    void failures() {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, xsl);
        XsltFixture fixture;
        StderrCapture stderr_output;
        const std::optional<std::string> page = run(fixture, xml, xsl);
        // A failure is told by the absent value alone; the libraries' error messages must not
        // reach stderr.
        QCOMPARE(stderr_output.text(), std::string());
        // The message reads the page only when there is one, since the expected case has nothing
        // to dereference.
        QVERIFY2(!page.has_value(), page ? page->c_str() : "");
        // Starts from the stylesheet and puts doc.xml in front, which matches the listing's order
        // by name. Any further entry, such as written.txt or made, breaks the comparison.
        QStringList expected{"main.xsl"};
        if (!xml.isNull()) {
            expected.prepend("doc.xml");
        }
        QCOMPARE(files_below(fixture.folder()), expected);
    }

    // Japanese letters and spaces in the folders and names of the XML file and the stylesheet;
    // imports and document() resolve against such a folder.
    void japanese_and_spaced_names() {
        // Document and stylesheet lie in different folders, so the root has to enclose both.
        // common.xsl and data.xml exist only beside the stylesheet and would not be found from the
        // document's folder.
        XsltFixture fixture;
        fixture.write("公文書 フォルダ/申請書 1.xml", "<r>本文</r>");
        fixture.write("様式 集/スタイル.xsl", stylesheet(R"xsl(<xsl:import href="common.xsl"/>
<xsl:output method="text"/>
<xsl:template match="/"><xsl:apply-templates/>+<xsl:value-of select="document('data.xml')/d"/></xsl:template>)xsl"));
        fixture.write(
            "様式 集/common.xsl",
            stylesheet(
                R"xsl(<xsl:template match="r">[<xsl:value-of select="."/>]</xsl:template>)xsl"));
        fixture.write("様式 集/data.xml", "<d>資料</d>");
        const std::optional<std::string> page =
            xslt_page(fixture.path("公文書 フォルダ/申請書 1.xml"),
                      fixture.path("様式 集/スタイル.xsl"), fixture.root(), PagePlace::Elsewhere);
        QVERIFY(page.has_value());
        // The imported template puts the document's text in brackets, then comes the plus sign,
        // then the content of data.xml: one piece from each load.
        QCOMPARE(QByteArray::fromStdString(*page),
                 with_policy("{P}<html><body>[本文]+資料</body></html>"));
    }

    // The window's export runs the route on worker threads.
    void concurrent_calls_keep_apart() {
        XsltFixture fixture;
        fixture.write("a.xml", "<r>a</r>");
        // x.txt lies in the root and gives "!", while the second entity points outside it and is
        // left out. The element therefore reads "b!".
        fixture.write(
            "b.xml",
            R"xsl(<!DOCTYPE r [<!ENTITY x SYSTEM "x.txt"><!ENTITY y SYSTEM "/etc/hostname">]><r>b&x;&y;</r>)xsl");
        fixture.write("x.txt", "!");
        // Names Shift_JIS so that the handling of encodings is also run in parallel; the expected
        // pages are UTF-8 all the same.
        fixture.write(
            "text.xsl",
            stylesheet(
                R"xsl(<xsl:import href="common.xsl"/><xsl:output method="text" encoding="Shift_JIS"/>)xsl"));
        fixture.write(
            "common.xsl",
            stylesheet(
                R"xsl(<xsl:template match="/">値<xsl:value-of select="r"/></xsl:template>)xsl"));
        // Used for calls that must fail. They alternate with successful ones, so an error kept in
        // state shared between threads would spoil a neighbour's page.
        fixture.write(
            "stop.xsl",
            stylesheet(
                R"xsl(<xsl:template match="/"><xsl:message terminate="yes"/></xsl:template>)xsl"));
        constexpr int threads = 8;
        constexpr int rounds = 25;
        // One counter for each thread. The vector keeps its size while the threads run and each
        // writes only its own element, so no lock is needed.
        std::vector<int> wrong(threads, 0);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // The index t is copied because the loop goes on changing it. Everything else is
            // captured by reference, which holds because the threads are joined before the
            // function ends.
            workers.emplace_back([&, t] {
                for (int i = 0; i < rounds; ++i) {
                    // Alternates by thread and by round: in round 0 thread 0 takes b.xml and
                    // thread 1 takes a.xml, and in round 1 they swap. Different documents are thus
                    // likely to be in work at the same time.
                    const bool b = (t + i) % 2 == 0;
                    // Compares the optional with a string, so an absent page counts as wrong just
                    // as a mixed-up one does.
                    if (xslt_page(fixture.path(b ? "b.xml" : "a.xml"), fixture.path("text.xsl"),
                                  fixture.root(), PagePlace::Elsewhere) !=
                        with_policy(b ? "{P}<html><body>値b!</body></html>"
                                      : "{P}<html><body>値a</body></html>")
                            .toStdString()) {
                        ++wrong[t];
                    }
                    if (xslt_page(fixture.path("a.xml"), fixture.path("stop.xsl"), fixture.root(),
                                  PagePlace::Elsewhere)
                            .has_value()) {
                        ++wrong[t];
                    }
                }
            });
        }
        // Joining comes before the counters are read, which makes the threads' writes visible
        // here. A std::thread destroyed while still joinable would end the program.
        for (std::thread& worker : workers) {
            worker.join();
        }
        // Counts the threads without an error and expects all 8. The check is made once on the
        // main thread, after 8 times 25 rounds of two calls, 400 in total.
        QCOMPARE(std::count(wrong.begin(), wrong.end(), 0), threads);
    }
};

QTEST_GUILESS_MAIN(XsltRouteTest)
#include "test_xslt_route.moc"
