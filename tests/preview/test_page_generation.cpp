/*
 * Runs page generation on real files in a fixture folder and compares the resulting HTML. A
 * document whose prolog names a stylesheet goes through XSLT; without a usable stylesheet, or when
 * that route fails, it becomes a text tree, and when the XML cannot be parsed or the page grows
 * too large, an error page. Expected trees come from write_text_tree_page itself, so comparing
 * with them checks the route taken and what was added around the tree. Most tests pair a _data
 * function with the function that runs its rows. Builds without XSLT expect the text tree where
 * others expect a transformed page.
 */
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <optional>
#include <string>

#include "platform/native_path.h"
#include "preview/page_generation.h"
#include "preview/page_policy.h"
#include "preview/preview_file.h"
#include "preview/print_button.h"
#include "preview/text_tree_page.h"
#include "xslt_fixture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/wine.h"

namespace {

// Put before a root element to name view.xsl beside the document. A document written without it
// has no stylesheet, even if view.xsl exists.
const QByteArray reference = "<?xml-stylesheet type=\"text/xsl\" href=\"view.xsl\"?>\n";

// Gives a bare div with no XML declaration, html or body, so whatever surrounds the div in a page
// was added by the generator.
const QByteArray fragment_stylesheet =
    stylesheet(R"xsl(<xsl:output method="xml" omit-xml-declaration="yes"/>
<xsl:template match="/"><div>XSLT <xsl:value-of select="r"/></div></xsl:template>)xsl");

// Fills the placeholders of an expected page: {S} is the print button, {P} the policy meta. The
// page is taken by value because replace() changes it in place.
QByteArray with_button(QByteArray page) {
    return page
        .replace("{S}", QByteArray(print_button_html.data(),
                                   static_cast<qsizetype>(print_button_html.size())))
        .replace("{P}", QByteArray(page_policy_meta.data(),
                                   static_cast<qsizetype>(page_policy_meta.size())));
}

// The condition writes the tree before take() collects it. A failed write gives an empty array,
// which no generated page should equal, so the comparison fails instead of passing by accident.
QByteArray text_tree_of(const std::string& path) {
    StringPageSink sink;
    return write_text_tree_page(path, sink) ? QByteArray::fromStdString(sink.take()) : QByteArray();
}

// The page as the window writes it into its preview file.
QByteArray preview_file_of(const XsltFixture& fixture, const QString& name) {
    // The callback generates straight into the sink that write_preview_file hands it, so this
    // takes the path through a file where generate() collects the page in memory.
    const Result<std::string> written = write_preview_file([&](PageSink& sink) {
        generate_html_page(fixture.path(name), true, fixture.root(), PagePlace::Elsewhere, sink);
    });
    // Failures come back as page text: the caller's comparison then fails and prints the reason.
    if (!written) {
        return "NOT WRITTEN: " + QByteArray::fromStdString(written.failure());
    }
    QFile file(decode_native_path(QByteArray::fromStdString(*written)));
    const QByteArray page =
        file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("NOT READ");
    // The caller gets only the bytes, so the file must be deleted here or each row would leave one
    // behind. remove() closes it first.
    file.remove();
    return page;
}

// The whole fixture folder is the package.
QByteArray generate(const XsltFixture& fixture, const QString& name, bool xslt_available = true) {
    return QByteArray::fromStdString(generate_html_content(fixture.path(name), xslt_available,
                                                           fixture.root(), PagePlace::Elsewhere));
}

}  // namespace

// The choice of route and the print button, from real files.
class PageGenerationTest : public QObject {
    Q_OBJECT

private slots:
    // A page past its limit becomes the error page that says so, whichever route made it,
    // and whatever sink it goes to: nothing of the oversized page stays.
    void oversized_page_becomes_the_error_page_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("xsl");
        // The megabytes named in the error text. The limit depends on the document: 258 for the
        // 270 KB one, 256 for the tiny one.
        QTest::addColumn<QByteArray>("limit");
        // 270 KB whose text tree would be 1.2 GB: 50,000 siblings 10,000 levels deep, each
        // indented 20,000 spaces.
        QTest::newRow("text tree of deep siblings")
            << QByteArray("<a>").repeated(10'000) + QByteArray("<b/>").repeated(50'000) +
                   QByteArray("</a>").repeated(10'000)
            << QByteArray() << QByteArray("258");
        // A 60-byte document whose stylesheet floods 280 MB of text.
        QTest::newRow("stylesheet's flood")
            << reference + "<r/>"
            << stylesheet(
                   R"xsl(<xsl:output method="text"/><xsl:template match="/"><xsl:variable name="line" select="str:padding(100000, 'x')"/><xsl:for-each select="str:tokenize(str:padding(2800, 'a'), '')"><xsl:value-of select="$line"/></xsl:for-each></xsl:template>)xsl",
                   "xmlns:str=\"http://exslt.org/strings\"")
            << QByteArray("256");
    }
    void oversized_page_becomes_the_error_page() {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, xsl);
        QFETCH(QByteArray, limit);
        // Only the flood row has a stylesheet. Without the XSLT route its small document would
        // give an ordinary text tree, with no limit to hit.
        if (!xsl.isEmpty() && !ORVANE_XSLT_AVAILABLE) {
            QSKIP("built without the XSLT route");
        }
        XsltFixture fixture;
        fixture.write("doc.xml", xml);
        // The flood row writes a 100,000-character line once for each of 2,800 one-letter tokens:
        // 280 million characters, past 256 MB. The tree row needs no stylesheet: 50,000 siblings
        // at 20,000 spaces are 1 GB, and the 20,000 opening and closing lines, at 10,000 spaces on
        // average, add 200 MB.
        if (!xsl.isEmpty()) {
            fixture.write("view.xsl", xsl);
        }
        const QByteArray page = generate(fixture, "doc.xml");
        // The error page is short, so the size alone shows that nothing of the large page was
        // kept. left(1000) keeps a failure from printing hundreds of megabytes.
        QVERIFY2(page.size() < 1000, page.left(1000).constData());
        QVERIFY2(page.contains("<p>XMLの解析に失敗しました: the page would be larger than " +
                               limit + " MB, the most this document may give</p>"),
                 page.constData());
    }

    void xslt_page_carries_one_button_data() {
        QTest::addColumn<QByteArray>("xsl");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("fragment") << fragment_stylesheet
                                  << QByteArray(
                                         "{P}<html><body><div>XSLT x</div>\n{S}</body></html>");
        // A stylesheet that puts out nothing still counts as applied: the page is empty but for
        // the button, not a text tree.
        QTest::newRow("empty result") << stylesheet(R"xsl(<xsl:template match="/"/>)xsl")
                                      << QByteArray("{P}<html><body>{S}</body></html>");
    }
    void xslt_page_carries_one_button() {
        QFETCH(QByteArray, xsl);
        QFETCH(QByteArray, expected);
        XsltFixture fixture;
        fixture.write("doc.xml", reference + "<r>x</r>");
        fixture.write("view.xsl", xsl);
        const QByteArray page = generate(fixture, "doc.xml");
#if ORVANE_XSLT_AVAILABLE
        // Equality to the byte also rules out a second button or a second html wrapper.
        QCOMPARE(page, with_button(expected));
#else
        QCOMPARE(page, text_tree_of(fixture.path("doc.xml")));
#endif
    }

    // Whatever goes wrong on the way through the stylesheet, the text tree is shown. When a
    // stylesheet was found, the page begins by saying which one could not be applied and why;
    // otherwise it is the text tree to the byte.
    void falls_back_to_the_text_tree_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("xsl");  // null: no stylesheet file
        QTest::addColumn<bool>("xslt_available");
        QTest::addColumn<QByteArray>("reason");  // null: no notice
        // Shared by the rows that do name a stylesheet. Their outcome depends on whether view.xsl
        // is there and what it holds.
        const QByteArray doc = reference + "<r>x</r>";
        QTest::newRow("no stylesheet reference")
            << QByteArray("<r>x</r>") << fragment_stylesheet << true << QByteArray();
        // A stylesheet that is not there was never found, so there is nothing to report and the
        // tree comes without a notice.
        QTest::newRow("referenced stylesheet missing")
            << doc << QByteArray() << true << QByteArray();
        QTest::newRow("XSLT not available") << doc << fragment_stylesheet << false << QByteArray();
        // Well-formed XML, so parsing succeeds and the failure comes only when it is compiled as a
        // stylesheet. The reason is libxslt's own wording and can change with the library.
        QTest::newRow("stylesheet not XSLT")
            << doc << QByteArray("<html><body/></html>") << true
            << QByteArray("xsltParseStylesheetProcess : document is not a stylesheet");
        QTest::newRow("stylesheet not well-formed")
            << doc << QByteArray("<xsl:stylesheet") << true
            << QByteArray("xsltParseStylesheetFile : cannot parse file:");
        // Two layers of escaping meet here. The XML parser turns the select attribute into
        // count('<b> & "c"' ++), which fails at the "++"; libxslt quotes that text in its message,
        // and the page must escape it again, apostrophes included. Unescaped, the b would become
        // an element of the page.
        QTest::newRow("expression that does not compile, escaped")
            << doc
            << stylesheet(
                   "<xsl:template match=\"/\"><xsl:value-of "
                   "select=\"count(&apos;&lt;b&gt; &amp; &quot;c&quot;&apos; ++)\"/>"
                   "</xsl:template>")
            << true
            << QByteArray(
                   "xsl:value-of : could not compile select expression "
                   "&#x27;count(&#x27;&lt;b&gt; &amp; &quot;c&quot;&#x27; ++)&#x27;");
        // This one compiles, as the prefix is declared, and fails only while the transformation
        // runs.
        QTest::newRow("missing function")
            << doc
            << stylesheet(
                   "<xsl:template match=\"/\"><xsl:value-of select=\"f:nope(1)\"/>"
                   "</xsl:template>",
                   "xmlns:f=\"urn:f\"")
            << true << QByteArray("xmlXPathCompOpEval: function nope not found");
        QTest::newRow("import outside the package refused")
            << doc << stylesheet("<xsl:import href=\"../elsewhere.xsl\"/>") << true
            << QByteArray("xsl:import : unable to load file:");
        // The stylesheet's own message becomes the reason, and must survive as UTF-8.
        QTest::newRow("terminate=yes")
            << doc
            << stylesheet(
                   R"xsl(<xsl:template match="/"><xsl:message terminate="yes">止めます</xsl:message></xsl:template>)xsl")
            << true << QByteArray("止めます");
        // extension-element-prefixes makes exsl:document an instruction. Without it the element
        // would be copied into the result as plain markup, and no write would be tried.
        QTest::newRow("write attempt")
            << doc
            << stylesheet(
                   R"xsl(<xsl:template match="/"><exsl:document href="out.txt" method="text">x</exsl:document></xsl:template>)xsl",
                   "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\"")
            << true << QByteArray("File write for out.txt refused");
        QTest::newRow("output encoding not known, our own reason")
            << doc
            << stylesheet(
                   "<xsl:output encoding=\"x-unknown\"/><xsl:template match=\"/\">"
                   "<r/></xsl:template>")
            << true << QByteArray("xsl:output names an encoding that is not known: x-unknown");
    }
    void falls_back_to_the_text_tree() {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, xsl);
        QFETCH(bool, xslt_available);
        QFETCH(QByteArray, reason);
        // Without the XSLT route no stylesheet is applied and no notice is due, so these rows
        // expect the plain tree. QFETCH made a local copy, so the table keeps its value.
        if (!ORVANE_XSLT_AVAILABLE) {
            reason = QByteArray();
        }
        XsltFixture fixture;
        fixture.write("doc.xml", xml);
        // isNull(), not isEmpty(): a null array means that no file is written, whereas an empty
        // one would give an empty stylesheet file.
        if (!xsl.isNull()) {
            fixture.write("view.xsl", xsl);
        }
        QByteArray page = generate(fixture, "doc.xml", xslt_available);
        QVERIFY(page.startsWith("\n            <!DOCTYPE html>"));
        QCOMPARE(page.count("class=\"print-button\""), 1);
        const QByteArray tree = text_tree_of(fixture.path("doc.xml"));
        if (reason.isNull()) {
            QCOMPARE(page, tree);
            return;
        }
        // The notice stands right before the text, and says it in two lines.
        const QByteArray body_start = "<body>\n                ";
        // If the notice is missing, indexOf() gives -1 and start ends up one below
        // body_start.size(), which the check after next catches. Searching with the "<div "
        // attached keeps a body without a notice from matching.
        const qsizetype start = page.indexOf(body_start + "<div ") + body_start.size();
        const qsizetype end = page.indexOf("<pre>");
        QVERIFY2(start >= body_start.size() && end > start, page.constData());
        const QByteArray notice = page.mid(start, end - start);
        QVERIFY2(notice.contains("<p style=\"margin: 0;\">スタイルシート「view.xsl」を適用できな"
                                 "かったため、XMLをそのまま表示しています。</p><p style=\"margin: "
                                 "0;\">理由: " +
                                 reason),
                 notice.constData());
        // With the notice cut out, what is left must equal the plain tree, so the notice may
        // change nothing else on the page.
        page.remove(start, end - start);
        QCOMPARE(page, tree);
    }

    void unparsable_xml_gives_the_error_page_data() {
        QTest::addColumn<bool>("with_stylesheet");
        QTest::newRow("no stylesheet") << false;
        // Both routes read the same broken document: XSLT fails, the fallback to the tree fails
        // too, and the error page must win over the notice about the stylesheet.
        QTest::newRow("stylesheet found, XSLT route fails first") << true;
    }
    void unparsable_xml_gives_the_error_page() {
        QFETCH(bool, with_stylesheet);
        XsltFixture fixture;
        // The b is never closed, so no parser can accept the document. view.xsl is written in both
        // rows but is named only in one.
        fixture.write("doc.xml", (with_stylesheet ? reference : QByteArray()) + "<a><b>x</a>");
        fixture.write("view.xsl", fragment_stylesheet);
        const QByteArray page = generate(fixture, "doc.xml");
        // Only the start is compared, since the parser's message follows. {P} is expected: the
        // error page carries the policy too, but no button.
        QVERIFY2(page.startsWith(
                     with_button("{P}<html><body><h1>エラー</h1><p>XMLの解析に失敗しました: ")),
                 page.constData());
        QVERIFY(page.endsWith("</p></body></html>"));
        QVERIFY(!page.contains("print-button"));
    }

    // The text tree goes out while the file is parsed: a failure after megabytes of it leaves
    // the error page alone, in memory and in the preview file alike.
    void late_failure_leaves_the_error_page_alone_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("to_file");
        const QByteArray records =
            "<r>\n" + QByteArray("  <i n=\"1\">x &amp; y</i>\n").repeated(100'000);
        // One level more than the tree row of the size test, where the b inside 10,000 a elements
        // is still accepted. Indented two spaces a level, the opening lines alone add up to 100 MB
        // before the refusal.
        const QByteArray deep =
            QByteArray("<a>").repeated(10'002) + QByteArray("</a>").repeated(10'002);
        // Each document goes to both sinks, because text already handed to a file has to be taken
        // back in another way than text in memory.
        for (const bool to_file : {false, true}) {
            const char* sink = to_file ? "preview file" : "text";
            QTest::addRow("mismatched tag at the end, %s", sink)
                << records + "</wrong>" << QByteArray("mismatched tag: line 100002, column 2")
                << to_file;
            QTest::addRow("unclosed root, %s", sink)
                << records << QByteArray("no element found: line 100002, column 0") << to_file;
            QTest::addRow("nested too deep after 100 MB of lines, %s", sink)
                << deep << QByteArray("elements nested deeper than 10000 levels") << to_file;
        }
    }
    void late_failure_leaves_the_error_page_alone() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, error);
        QFETCH(bool, to_file);
        XsltFixture fixture;
        fixture.write("doc.xml", document);
        const QByteArray page =
            to_file ? preview_file_of(fixture, "doc.xml") : generate(fixture, "doc.xml");
        // The comparison covers the entire page, so a piece of the tree left in front of or behind
        // the error page fails it.
        QCOMPARE(page, QByteArray::fromStdString(error_page(error.toStdString())));
    }

    // Detection runs on every call: a stylesheet added later is used, a removed one is not.
    void follows_the_stylesheet_on_disk() {
        // The same document is generated three times in one process: without view.xsl, with it,
        // and after its removal. A remembered detection or compiled stylesheet would show in the
        // second or third page.
        XsltFixture fixture;
        fixture.write("doc.xml", reference + "<r>x</r>");
        const QByteArray before = generate(fixture, "doc.xml");
        fixture.write("view.xsl", fragment_stylesheet);
        const QByteArray with_stylesheet = generate(fixture, "doc.xml");
        QVERIFY(QFile::remove(fixture.folder() + "/view.xsl"));
        const QByteArray after = generate(fixture, "doc.xml");
        QCOMPARE(before, text_tree_of(fixture.path("doc.xml")));
        QCOMPARE(after, before);
#if ORVANE_XSLT_AVAILABLE
        QVERIFY(with_stylesheet.contains("<div>XSLT x</div>"));
#else
        QCOMPARE(with_stylesheet, before);
#endif
    }

    // The route takes the instruction that the catalogue takes: the prolog's first that is no
    // alternate, not one in a comment, the internal subset or the root element.
    void applies_the_instruction_that_counts_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("new_stylesheet");
        const QByteArray old_pi = "<?xml-stylesheet type=\"text/xsl\" href=\"old.xsl\"?>";
        QTest::newRow("old one in a comment")
            << "<!-- " + old_pi + " -->" + reference + "<r>x</r>" << true;
        QTest::newRow("old one in the internal subset")
            << "<!DOCTYPE r [" + old_pi + "]>" + reference + "<r>x</r>" << true;
        // The pseudo-attribute is slipped in before the closing "?>" of a copy. An alternate is
        // passed over, so the later reference to view.xsl counts.
        QTest::newRow("alternate first")
            << QByteArray(old_pi).replace("?>", " alternate=\"yes\"?>") + reference + "<r>x</r>"
            << true;
        // The one row that expects old.xsl: both instructions are valid here, and the first wins.
        QTest::newRow("old one first") << old_pi + reference + "<r>x</r>" << false;
        // A processing instruction is no part of an element's string value, so r still reads "x".
        QTest::newRow("old one only inside the root")
            << reference + "<r>x" + old_pi + "</r>" << true;
    }
    void applies_the_instruction_that_counts() {
        QFETCH(QByteArray, document);
        QFETCH(bool, new_stylesheet);
        XsltFixture fixture;
        fixture.write("doc.xml", document);
        // Both stylesheets exist in every row, so a wrong choice shows up as the other's output
        // and not as a missing file.
        fixture.write("view.xsl", fragment_stylesheet);
        fixture.write("old.xsl",
                      stylesheet(R"xsl(<xsl:output method="xml" omit-xml-declaration="yes"/>
<xsl:template match="/"><div>OLD</div></xsl:template>)xsl"));
        const QByteArray page = generate(fixture, "doc.xml");
#if ORVANE_XSLT_AVAILABLE
        QVERIFY2(page.contains(new_stylesheet ? "<div>XSLT x</div>" : "<div>OLD</div>"),
                 page.constData());
#else
        Q_UNUSED(new_stylesheet);  // without the XSLT route every document is a text tree
        QCOMPARE(page, text_tree_of(fixture.path("doc.xml")));
#endif
    }

    void japanese_names_in_both_routes_data() {
        QTest::addColumn<bool>("with_stylesheet");
        QTest::newRow("XSLT route") << true;
        QTest::newRow("text-tree route") << false;
    }
    void japanese_names_in_both_routes() {
        QFETCH(bool, with_stylesheet);
        XsltFixture fixture;
        // The href holds a raw space and raw Japanese, not percent-encoded, and must still lead to
        // the file.
        const QByteArray pi = "<?xml-stylesheet type=\"text/xsl\" href=\"様式 第1号.xsl\"?>";
        fixture.write("公文書 フォルダ/申請書.xml",
                      (with_stylesheet ? pi : QByteArray()) + "<r>本文</r>");
        // The stylesheet asks for Shift_JIS, but the page has to come out as UTF-8 and say so; a
        // leftover Shift_JIS label would make the browser garble the text.
        fixture.write("公文書 フォルダ/様式 第1号.xsl",
                      stylesheet(R"xsl(<xsl:output method="html" encoding="Shift_JIS"/>
<xsl:template match="/"><html><head><title>様式</title></head><body><p><xsl:value-of select="r"/></p></body></html></xsl:template>)xsl"));
        const QByteArray page = generate(fixture, "公文書 フォルダ/申請書.xml");
        // The macro is used as a value here, so both branches are compiled in either build.
        if (with_stylesheet && ORVANE_XSLT_AVAILABLE) {
            QVERIFY2(page.contains("<p>本文</p>") && page.contains("charset=UTF-8") &&
                         !page.contains("Shift_JIS"),
                     page.constData());
            // This result brings its own html and body, so the button goes inside, right before
            // the body's end.
            QVERIFY(page.contains(with_button("{S}</body>")));
        } else {
            QVERIFY(page.contains("<title>申請書.xml</title>"));
            QVERIFY(page.contains("&lt;r&gt;本文&lt;/r&gt;"));
        }
    }

    // A file beside the package (the root is pkg/) never reaches the page.
    void external_entity_never_reaches_the_page() {
        XsltFixture fixture;
        fixture.write("secret.txt", "SECRET");
        fixture.write(
            "pkg/doc.xml",
            reference + R"xsl(<!DOCTYPE r [<!ENTITY x SYSTEM "../secret.txt">]><r>&x;</r>)xsl");
        fixture.write("pkg/view.xsl", fragment_stylesheet);
        // generate() would make the whole fixture folder the root and so place secret.txt inside
        // the package; here the root is pkg/ only.
        const QByteArray page = QByteArray::fromStdString(generate_html_content(
            fixture.path("pkg/doc.xml"), true, fixture.path("pkg"), PagePlace::Elsewhere));
        QVERIFY(!page.contains("SECRET"));
#if ORVANE_XSLT_AVAILABLE
        // The refused entity leaves nothing behind: the value of r is empty, and the div ends
        // right after "XSLT ".
        QVERIFY2(page.startsWith(with_button("{P}<html><body><div>XSLT </div>")), page.constData());
#endif
    }

    // Names that mean something in a URI, and a reference through a link followed by "..",
    // which the file system resolves from the link's target: detection, the stylesheet, its
    // include and document('') all find their files.
    void paths_that_are_not_plain_uris_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("href");
        // Where the file really lies, relative to the fixture folder; href is what the document
        // says. The rows from the link on differ in more than the folder.
        QTest::addColumn<QString>("stylesheet_name");
        // In a URI "#" starts the fragment, so a path passed on unescaped would be cut off after
        // "No.1".
        QTest::newRow("# in the folder") << "No.1#2" << QByteArray("view.xsl") << "No.1#2/view.xsl";
        QTest::newRow("# in folder and stylesheet")
            << "c#1" << QByteArray("x#y.xsl") << "c#1/x#y.xsl";
#ifndef Q_OS_WIN  // Windows names cannot hold a question mark.
        // In a URI "?" starts the query, so the folder's path would end after "a".
        QTest::newRow("? in folder and stylesheet")
            << "a?b" << QByteArray("s?v.xsl") << "a?b/s?v.xsl";
#endif
        // Decoded as a URI, %41 is "A" and the search would go for A.xsl. The file of that literal
        // name must be found instead.
        QTest::newRow("% in folder and stylesheet")
            << "100%" << QByteArray("%41.xsl") << "100%/%41.xsl";
        QTest::newRow("spaces") << "a b" << QByteArray("c d.xsl") << "a b/c d.xsl";
        QTest::newRow("Japanese") << "公文書" << QByteArray("様式.xsl") << "公文書/様式.xsl";
        // D/link points to deep/x, so ".." from there is deep/ and the reference leads to
        // deep/common/main.xsl. Folding "link/.." on the text would give D/common/main.xsl, whose
        // page says WRONG.
        QTest::newRow("link followed by ..")
            << "D" << QByteArray("link/../common/main.xsl") << "deep/common/main.xsl";
        // As Windows tools and browsers leave references.
        QTest::newRow("backslash and another letter case")
            << "D" << QByteArray("Sub\\View.XSL") << "D/sub/view.xsl";
        // The href decodes to the single character U+304C, while the name on disk holds U+304B
        // followed by the combining mark U+3099. They look alike but differ in bytes, so a plain
        // comparison would miss the file.
        QTest::newRow("percent-encoded, against a decomposed name")
            << "D" << QByteArray("%E3%81%8C.xsl")
            << QString::fromUtf8("D/\xE3\x81\x8B\xE3\x82\x99.xsl");
        // The folders of the drive path do not exist here; the stylesheet is found by its last
        // part, beside the document.
        QTest::newRow("drive path")
            << "D" << QByteArray("C:\\Users\\山田\\view.xsl") << "D/view.xsl";
    }
    void paths_that_are_not_plain_uris() {
        QFETCH(QString, folder);
        QFETCH(QByteArray, href);
        QFETCH(QString, stylesheet_name);
        if (href.startsWith("link/")) {
            QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
        }
        XsltFixture fixture;
        fixture.write(folder + "/doc.xml",
                      "<?xml-stylesheet type=\"text/xsl\" href=\"" + href + "\"?><r>x</r>");
        // part.xsl goes beside the stylesheet, not the document, so the include works only if it
        // is resolved from the stylesheet's real place.
        const QString stylesheet_folder = QFileInfo(stylesheet_name).path();
        // Puts each lookup into the output: document('') reads the stylesheet itself again and
        // counts one root, the include supplies the named template, and r gives "x". Together that
        // is [1:INCLUDED x].
        fixture.write(stylesheet_name,
                      stylesheet(R"xsl(<xsl:include href="part.xsl"/><xsl:output method="text"/>
<xsl:template match="/">[<xsl:value-of select="count(document('')/xsl:stylesheet)"/>:<xsl:call-template name="part"/><xsl:value-of select="r"/>]</xsl:template>)xsl"));
        fixture.write(stylesheet_folder + "/part.xsl",
                      stylesheet(R"xsl(<xsl:template name="part">INCLUDED </xsl:template>)xsl"));
        // Where ".." folded on the text would lead instead.
        fixture.write(
            "D/common/main.xsl",
            stylesheet(
                R"xsl(<xsl:output method="text"/><xsl:template match="/">WRONG</xsl:template>)xsl"));
        // Written only so that deep/x exists for the link to point to.
        fixture.write("deep/x/keep", "");
        // The target is relative to the folder that holds the link, D. The WRONG stylesheet above
        // has already created D, which rows with another folder name would otherwise lack.
        QVERIFY(make_symbolic_link("../deep/x", fixture.path("D/link").c_str()));
        const QByteArray page = QByteArray::fromStdString(generate_html_content(
            fixture.path(folder + "/doc.xml"), true, fixture.root(), PagePlace::Elsewhere));
#if ORVANE_XSLT_AVAILABLE
        QVERIFY2(page.startsWith(with_button("{P}<html><body>[1:INCLUDED x]")), page.constData());
#else
        QVERIFY2(page.contains("&lt;r&gt;x&lt;/r&gt;"), page.constData());
#endif
    }
};

QTEST_GUILESS_MAIN(PageGenerationTest)
#include "test_page_generation.moc"
