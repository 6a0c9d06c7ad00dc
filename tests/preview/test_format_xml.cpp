/*
 * Checks the text that TextTreeRenderer makes of a document while read_xml feeds it. render()
 * joins the steps in the order they need: parse into the renderer, ask rendered() whether the
 * result can be used, then take the text from the sink. The expected texts are escaped for HTML,
 * with elements on lines of their own, two spaces for each level and an optional indent in front.
 * Table rows cover names, escaping and white space; the last test pins the greatest depth that
 * still renders.
 */
#include <QTest>

#include <string>

#include "preview/format_xml.h"
#include "preview/page_sink.h"
#include "preview/xml_reader.h"

namespace {

// Joins without a final line feed, because the rendering ends right after the root's last tag.
QByteArray lines(std::initializer_list<const char*> parts) {
    QByteArrayList list;
    for (const char* part : parts) {
        list.append(part);
    }
    return list.join('\n');
}

// The rendering of `document`'s root, or "ERROR: " and the failure.
QByteArray render(const QByteArray& document, std::string_view indent = {}) {
    StringPageSink sink;
    TextTreeRenderer renderer(sink, indent);
    // A parse failure gets a prefix of its own, so a test that expects a rendering error cannot be
    // satisfied by a document that did not parse.
    if (Result<> read = read_xml(document.toStdString(), renderer); !read) {
        return "PARSE ERROR: " + QByteArray::fromStdString(read.failure());
    }
    // A document can parse and still fail to render, as the one nested too deeply does, so this
    // second check is needed before the sink's text is taken.
    const Result<> rendered = renderer.rendered();
    return rendered ? QByteArray::fromStdString(sink.take())
                    : "ERROR: " + QByteArray::fromStdString(rendered.failure());
}

// `depth` counts the root: nested(2) is <a><a></a></a>, one level below the root.
QByteArray nested(std::size_t depth) {
    return QByteArray("<a>").repeated(qsizetype(depth)) +
           QByteArray("</a>").repeated(qsizetype(depth));
}

QByteArray utf8(char32_t code_point) {
    return QString::fromUcs4(&code_point, 1).toUtf8();
}

}  // namespace

class FormatXmlTest : public QObject {
    Q_OBJECT

private slots:
    void renders_documents_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("expected");
        // The namespace declaration itself is not shown; its URI stands in braces before the names
        // instead. The unprefixed lang has no braces, and the spaces around the title are trimmed.
        QTest::newRow("namespaces, prefixed attribute, nesting")
            << QByteArray(
                   "<r:report xmlns:r=\"urn:example:report\" r:id=\"7\" lang=\"ja\"><r:title> "
                   "月次報告 "
                   "</r:title><r:body><r:item n=\"1\">A &amp; "
                   "B</r:item><r:note/></r:body></r:report>")
            << lines(
                   {"&lt;{urn:example:report}report {urn:example:report}id=\"7\" lang=\"ja\"&gt;",
                    "  &lt;{urn:example:report}title&gt;月次報告&lt;/{urn:example:report}title&gt;",
                    "  &lt;{urn:example:report}body&gt;",
                    "    &lt;{urn:example:report}item n=\"1\"&gt;A &amp; "
                    "B&lt;/{urn:example:report}item&gt;",
                    "    &lt;{urn:example:report}note /&gt;", "  &lt;/{urn:example:report}body&gt;",
                    "&lt;/{urn:example:report}report&gt;"});
        // An element with children puts its leading text on a line of its own, one level in.
        // Without children the text stays between the tags, as in the line for b.
        QTest::newRow("comment joins the leading text, text after a child is not shown")
            << QByteArray("<p>Total &lt; 5 <!-- note --><b>bold</b> and more</p>")
            << lines({"&lt;p&gt;", "  Total &lt; 5", "  &lt;b&gt;bold&lt;/b&gt;", "&lt;/p&gt;"});
        // Trimming works at the ends only: the ideographic space between the two words stays.
        QTest::newRow("ideographic spaces trimmed, quotes escaped")
            << QByteArray("<name kana='ヤマダ \"タロウ\"'>　山田　太郎　</name>")
            << QByteArray("&lt;name kana=\"ヤマダ &quot;タロウ&quot;\"&gt;山田　太郎&lt;/name&gt;");
        // The two spaces before "line two" come from the document and are not indentation, so a
        // rendered element may span several lines even without children.
        QTest::newRow("text lines keep the document's own white space")
            << QByteArray("<msg>\n  line one\n  line two\n</msg>")
            << lines({"&lt;msg&gt;line one", "  line two&lt;/msg&gt;"});
        QTest::newRow("empty element") << QByteArray("<a/>") << QByteArray("&lt;a /&gt;");
        QTest::newRow("element with end tag") << QByteArray("<a></a>") << QByteArray("&lt;a /&gt;");
        QTest::newRow("only white space inside")
            << QByteArray("<a>  \n \t\r\n </a>") << QByteArray("&lt;a /&gt;");
        // Text that is empty after trimming produces no line, although the child puts the element
        // in its many-line form.
        QTest::newRow("only white space, ideographic spaces included")
            << QByteArray("<a>\u3000 \u3000<b/></a>")
            << lines({"&lt;a&gt;", "  &lt;b /&gt;", "&lt;/a&gt;"});
        QTest::newRow("mixed content")
            << QByteArray("<p>one<b>two</b>three</p>")
            << lines({"&lt;p&gt;", "  one", "  &lt;b&gt;two&lt;/b&gt;", "&lt;/p&gt;"});
        QTest::newRow("namespace URI with & < > in element and attribute names")
            << QByteArray("<x:e xmlns:x=\"urn:a&amp;b&lt;c&gt;\" x:k=\"v\"/>")
            << QByteArray("&lt;{urn:a&amp;b&lt;c&gt;}e {urn:a&amp;b&lt;c&gt;}k=\"v\" /&gt;");
        // The apostrophe is written as a numeric reference, &#x27;, whichever way the document
        // spelled it.
        QTest::newRow("both quote characters in a value")
            << QByteArray("<a v='&quot;&apos;'/>") << QByteArray("&lt;a v=\"&quot;&#x27;\" /&gt;");
        QTest::newRow("attributes in start-tag order, not sorted")
            << QByteArray("<a z=\"1\" b=\"2\" m=\"3\"/>")
            << QByteArray("&lt;a z=\"1\" b=\"2\" m=\"3\" /&gt;");
        QTest::newRow("leading text and children, indentation per level")
            << QByteArray("<a>top<b><c>deep</c><d/></b><e>x</e></a>")
            << lines({"&lt;a&gt;", "  top", "  &lt;b&gt;", "    &lt;c&gt;deep&lt;/c&gt;",
                      "    &lt;d /&gt;", "  &lt;/b&gt;", "  &lt;e&gt;x&lt;/e&gt;", "&lt;/a&gt;"});
        QTest::newRow("Japanese names and text")
            << QByteArray("<書類 番号=\"第1号\"><件名>届出</件名></書類>")
            << lines({"&lt;書類 番号=\"第1号\"&gt;", "  &lt;件名&gt;届出&lt;/件名&gt;",
                      "&lt;/書類&gt;"});
        QTest::newRow("every escaped character in text")
            << QByteArray("<a>&amp;&lt;&gt;\"'</a>")
            << QByteArray("&lt;a&gt;&amp;&lt;&gt;&quot;&#x27;&lt;/a&gt;");
        // Neither character counts as white space, so trimming stops at them and the ordinary
        // spaces inside them stay.
        QTest::newRow("zero width space and BOM character are not white space")
            << QByteArray("<a>\u200B x \uFEFF</a>")
            << QByteArray("&lt;a&gt;\u200B x \uFEFF&lt;/a&gt;");
    }
    void renders_documents() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, expected);
        QCOMPARE(render(document), expected);
    }

    // The white-space characters a document can hold: XML 1.0 admits no C0 control other
    // than tab, line feed and carriage return, not even through a character reference.
    void trims_every_white_space_character_data() {
        QTest::addColumn<uint>("code_point");
        // Includes characters that trimming ASCII white space would miss, such as U+0085, the
        // no-break space U+00A0 and the ideographic space U+3000.
        for (const char32_t c : {0x09,   0x0A,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                                 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
            QTest::addRow("U+%04X", unsigned(c)) << uint(c);
        }
    }
    void trims_every_white_space_character() {
        QFETCH(uint, code_point);
        const QByteArray space = utf8(char32_t(code_point));
        // The reference is needed for U+000D: a literal one is turned into a line feed by the
        // parser, but one written as &#13; reaches the renderer unchanged.
        const QByteArray reference = "&#" + QByteArray::number(code_point) + ";";
        // Both ends carry the character in both spellings and must lose them. The one between x
        // and y must stay, and is written as a reference so that even a carriage return compares
        // equal to `space`.
        QCOMPARE(
            render("<a>" + reference + space + "x" + reference + "y" + space + reference + "</a>"),
            QByteArray("&lt;a&gt;x" + space + "y&lt;/a&gt;"));
    }

    // The given indent comes before the renderer's own: four spaces, and two more for the level of
    // t and b, make six.
    void indent_starts_every_line() {
        QCOMPARE(render("<a>t<b/></a>", "    "),
                 lines({"    &lt;a&gt;", "      t", "      &lt;b /&gt;", "    &lt;/a&gt;"}));
    }

    // What follows a child's end tag is never shown, whatever the depth and the indentation.
    void trailing_text_under_an_indent() {
        QCOMPARE(render("<a><b><c/>after c</b>tail</a>", "  "),
                 lines({"  &lt;a&gt;", "    &lt;b&gt;", "      &lt;c /&gt;", "    &lt;/b&gt;",
                        "  &lt;/a&gt;"}));
    }

    void nesting_depth_data() {
        QTest::addColumn<int>("levels_below_root");
        QTest::addColumn<bool>("renders");
        // The root is not counted, so the limit of 10,000 admits 10,001 nested elements; the next
        // row has one more.
        QTest::newRow("10,000 levels below the root") << 10'000 << true;
        QTest::newRow("one more") << 10'001 << false;
        QTest::newRow("1,000,000 levels") << 1'000'000 << false;
    }
    void nesting_depth() {
        QFETCH(int, levels_below_root);
        QFETCH(bool, renders);
        // One more than the levels below the root, because nested() counts the root too.
        const QByteArray text = render(nested(std::size_t(levels_below_root) + 1));
        if (!renders) {
            QCOMPARE(text, QByteArray("ERROR: elements nested deeper than 10000 levels"));
            return;
        }
        const QByteArrayList rendered = text.split('\n');
        // With n levels below the root there are n start tags, one empty element and n end tags:
        // 20,001 lines for 10,000. The indentation alone adds up to 2 x n x n, 200,000,000 bytes,
        // so this row needs a good deal of memory.
        QCOMPARE(rendered.size(), 2 * levels_below_root + 1);
        QCOMPARE(rendered.first(), QByteArray("&lt;a&gt;"));
        // The innermost element is the line at index n, indented by two spaces for each of its n
        // levels.
        QCOMPARE(rendered[levels_below_root],
                 QByteArray(2 * levels_below_root, ' ') + "&lt;a /&gt;");
        QCOMPARE(rendered.last(), QByteArray("&lt;/a&gt;"));
    }
};

QTEST_APPLESS_MAIN(FormatXmlTest)
#include "test_format_xml.moc"
