/*
 * Checks how stylesheets written for other processors are adapted so that libxslt compiles them.
 * The first two tests call the text rewriters directly: they insert the child axis before a
 * non-ASCII name that follows the slash starting a path, and they return no value when nothing has
 * to change. The remaining tests write a form and its stylesheets into a temporary fixture, run
 * the whole route and look at the page, which shows that the rewritten text also means the right
 * thing. A rewriting rule is therefore best changed together with a row in both kinds of table.
 */
#include <QTest>
#include <optional>
#include <string>

#include "preview/page_policy.h"
#include "preview/stylesheet_dialect.h"
#include "preview/xslt_route.h"
#include "xslt_fixture.h"

namespace {

// A null expectation: the text stays as it is.
QByteArray rewritten(const std::optional<std::string>& text) {
    // No value becomes a null QByteArray, which compares equal to an empty one. A rewriter that
    // wrongly returned an empty text would therefore look the same as one that left its input
    // alone.
    return text ? QByteArray::fromStdString(*text) : QByteArray();
}

// The results further down are computed from these values: two a elements holding 1 and 2, and a 版
// attribute of 2.
const QByteArray form =
    "<申請書 版=\"2\"><a>1</a><a>2</a><氏名>山田</氏名>"
    "<宛先 区分=\"本庁\">市長</宛先></申請書>";

const QByteArray namespaces =
    "xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\" "
    "xmlns:exsl=\"http://exslt.org/common\" xmlns:d=\"urn:data\"";

// The route's page of doc.xml through main.xsl.
std::optional<std::string> page_of(const XsltFixture& fixture) {
    // Both files must have been written to the fixture under these names before this is called.
    return xslt_page(fixture.path("doc.xml"), fixture.path("main.xsl"), fixture.root(),
                     PagePlace::Elsewhere);
}

// The text output of `body` in a template for "/" over the form.
std::optional<std::string> text_of(const QByteArray& body, const QByteArray& top = {}) {
    XsltFixture fixture;
    fixture.write("doc.xml", form);
    // `top` lands beside the template as a child of the stylesheet element, so it can hold keys,
    // further templates or data elements.
    fixture.write("main.xsl",
                  stylesheet("<xsl:output method=\"text\"/>" + top + "<xsl:template match=\"/\">" +
                                 body + "</xsl:template>",
                             namespaces));
    std::optional<std::string> page = page_of(fixture);
    // The text between the policy and the end of the wrapping.
    const std::string before = std::string(page_policy_meta) + "<html><body>";
    const std::string after = "</body></html>";
    // A page without the expected wrapping is returned whole, so that a failing comparison shows
    // what came out. A missing page also falls through and stays without a value.
    if (page && page->starts_with(before) && page->ends_with(after)) {
        return page->substr(before.size(), page->size() - before.size() - after.size());
    }
    return page;
}

}  // namespace

// Stylesheets written for other processors, made into what libxslt compiles with the same
// meaning: absolute paths to Japanese element names, msxsl:node-set.
class StylesheetDialectTest : public QObject {
    Q_OBJECT

private slots:
    // A null expected value means that the rewriter must report no change, not that it returns an
    // empty expression.
    void expressions_data() {
        QTest::addColumn<QByteArray>("expression");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("inside a function")
            << QByteArray("count(/申請書/a)") << QByteArray("count(/child::申請書/a)");
        // The slash before 無い continues a path that has already begun, so only the first step gets
        // the axis.
        QTest::newRow("later steps left alone")
            << QByteArray("not(/申請書/無い)") << QByteArray("not(/child::申請書/無い)");
        QTest::newRow("string literal beside") << QByteArray("concat(/申請書/氏名, '様')")
                                               << QByteArray("concat(/child::申請書/氏名, '様')");
        QTest::newRow("union") << QByteArray("a | /申請書") << QByteArray("a | /child::申請書");
        QTest::newRow("predicate")
            << QByteArray("/申請書[@版='2']/a") << QByteArray("/child::申請書[@版='2']/a");
        QTest::newRow("comparison")
            << QByteArray("/申請書/a = 1") << QByteArray("/child::申請書/a = 1");
        // The axis goes behind both slashes, directly before the name.
        QTest::newRow("double slash")
            << QByteArray("count(//申請書)") << QByteArray("count(//child::申請書)");
        // Blanks between the slash and the name are kept, and the axis is put after them.
        QTest::newRow("blanks after the slash")
            << QByteArray("count(/ \t申請書)") << QByteArray("count(/ \tchild::申請書)");
        QTest::newRow("prefixed name") << QByteArray("/申:書") << QByteArray("/child::申:書");
        // After a name, a variable, a closing parenthesis or bracket, "." or "..", the slash
        // separates two steps of a relative path. Treating it as the start of a path would be
        // wrong.
        QTest::newRow("relative paths left alone")
            << QByteArray("a/申 | $v/申 | f()/申 | b[1]/申 | ./申 | ../申 | 申請書/氏名")
            << QByteArray();
        // A word such as "and" or "div" is an operator here because an operand stands before it,
        // so the slash after it starts a new path although letters precede it.
        QTest::newRow("after operator names")
            << QByteArray("x and/申 or/申 div/申 mod/申")
            << QByteArray("x and/child::申 or/child::申 div/child::申 mod/child::申");
        QTest::newRow("after a number and a minus")
            << QByteArray("1-/申 = 0-/申") << QByteArray("1-/child::申 = 0-/child::申");
        // Counterpart of the operator rows: "band", "a-or" and "_mod" are whole names, in which
        // hyphen and underscore are name characters. Looking at just the last letters before the
        // slash would mistake them for operators.
        QTest::newRow("after names that end like operator names")
            << QByteArray("band/申 | a-or/申 | _mod/申 | x1/申") << QByteArray();
        // The star is a multiplication in the first path and a wildcard in the second. They need
        // not be told apart: child is the default axis, so writing it out after a wildcard keeps
        // the meaning.
        QTest::newRow("after a wildcard, either")
            << QByteArray("2*/申 | */申") << QByteArray("2*/child::申 | */child::申");
        // Text between quotes is data. Inserting an axis there would change the string that the
        // stylesheet compares or prints.
        QTest::newRow("literal that merely holds /申, both quotes")
            << QByteArray("concat('/申', \"a/申\")") << QByteArray();
        QTest::newRow("literal beside a path")
            << QByteArray("'/申' = /申請書") << QByteArray("'/申' = /child::申請書");
        QTest::newRow("literal inside a predicate")
            << QByteArray("/申請書[@x = '/申']/a") << QByteArray("/child::申請書[@x = '/申']/a");
        QTest::newRow("literal after the last path")
            << QByteArray("concat(/申請書, \"/申\", '/申')")
            << QByteArray("concat(/child::申請書, \"/申\", '/申')");
        QTest::newRow("the root alone and its children")
            << QByteArray("/ | /* | count(/)") << QByteArray();
        // An ASCII first step needs no axis, and the /申 in the predicate is a literal.
        QTest::newRow("ASCII steps") << QByteArray("/r/a[@x='/申']") << QByteArray();
        QTest::newRow("explicit axis") << QByteArray("/child::申請書") << QByteArray();
        // A literal without its closing quote runs to the end of the text, so nothing in it is
        // taken for a path.
        QTest::newRow("unclosed literal") << QByteArray("'/申") << QByteArray();
        // Match patterns use the same rewriter as expressions. Both the path inside the predicate
        // and the alternative after the bar are absolute, so both are changed.
        QTest::newRow("pattern with a predicate")
            << QByteArray("a[/申請書/@版='2'] | /申請書/氏名")
            << QByteArray("a[/child::申請書/@版='2'] | /child::申請書/氏名");
    }
    void expressions() {
        QFETCH(QByteArray, expression);
        QFETCH(QByteArray, expected);
        QCOMPARE(rewritten(with_child_axis_in_expression(expression.toStdString())), expected);
    }

    // In an attribute value template just the parts between single braces are expressions. A slash
    // outside them is plain text and stays.
    void value_templates_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one expression")
            << QByteArray("{/申請書/@版}") << QByteArray("{/child::申請書/@版}");
        QTest::newRow("text around two expressions")
            << QByteArray("版{/申請書/@版}/申{/申請書/氏名}")
            << QByteArray("版{/child::申請書/@版}/申{/child::申請書/氏名}");
        // A doubled brace stands for one literal brace, so "{{/申}}" opens no expression.
        QTest::newRow("escaped braces are text")
            << QByteArray("{{/申}}{/申請書}") << QByteArray("{{/申}}{/child::申請書}");
        // The closing brace in quotes belongs to the literal. Ending the expression there would
        // leave the path after it unchanged.
        QTest::newRow("brace inside a literal") << QByteArray("{concat('}', /申請書)}/申")
                                                << QByteArray("{concat('}', /child::申請書)}/申");
        QTest::newRow("literal expression and text after the last path")
            << QByteArray("{/申請書}{'/申'}/申") << QByteArray("{/child::申請書}{'/申'}/申");
        QTest::newRow("text only") << QByteArray("a/申請書") << QByteArray();
    }
    void value_templates() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(rewritten(with_child_axis_in_template(value.toStdString())), expected);
    }

    // What each form gives through the whole route, as a correct XPath processor gives it.
    void transformations_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("top");
        QTest::addColumn<QByteArray>("expected");
        // The expression is set into a double-quoted attribute without escaping, so a row may use
        // single quotes but no double quotes, "<" or "&".
        const auto value_of = [](const char* expression) {
            return "<xsl:value-of select=\"" + QByteArray(expression) + "\"/>";
        };
        QTest::newRow("count") << value_of("count(/申請書/a)") << QByteArray() << QByteArray("2");
        QTest::newRow("not") << value_of("not(/申請書/無い)") << QByteArray() << QByteArray("true");
        QTest::newRow("concat") << value_of("concat(/申請書/氏名, '様')") << QByteArray()
                                << QByteArray("山田様");
        // The context is the document root, which has no child named a, so the union holds just
        // the 申請書 element.
        QTest::newRow("union") << value_of("count(a | /申請書)") << QByteArray() << QByteArray("1");
        QTest::newRow("predicate")
            << value_of("/申請書[@版='2']/a[2]") << QByteArray() << QByteArray("2");
        // Comparing a node-set with a number is true as soon as one node matches, and the second a
        // is 2.
        QTest::newRow("comparison")
            << value_of("/申請書/a = 2") << QByteArray() << QByteArray("true");
        QTest::newRow("after an operator name")
            << value_of("/申請書/a = 2 and/申請書/@版 = 2") << QByteArray() << QByteArray("true");
        QTest::newRow("after a minus")
            << value_of("3-/申請書/a[2]") << QByteArray() << QByteArray("1");
        // 版 is "2" and differs from the literal, so the predicate holds and both a elements are
        // counted.
        QTest::newRow("literal in a predicate")
            << value_of("count(/申請書[@版 != '/申']/a)") << QByteArray() << QByteArray("2");
        QTest::newRow("literal left alone") << value_of("concat('/申', /申請書/宛先/@区分)")
                                            << QByteArray() << QByteArray("/申本庁");
        QTest::newRow("test") << QByteArray("<xsl:if test=\"/申請書/@版 = 2\">yes</xsl:if>")
                              << QByteArray() << QByteArray("yes");
        // $v[2] is the second a with the value 2. Of the two a elements just that one passes the
        // predicate, which gives a single "[2]".
        QTest::newRow("variable and for-each")
            << QByteArray(
                   "<xsl:variable name=\"v\" select=\"/申請書/a\"/><xsl:for-each "
                   "select=\"/申請書/a[. = $v[2]]\">[<xsl:value-of select=\".\"/>]"
                   "</xsl:for-each>")
            << QByteArray() << QByteArray("[2]");
        // The children come in the order a, a, 氏名, 宛先. Both a elements match the first pattern,
        // the one asking for 版 3 matches nothing, 氏名 gives N and 宛先 falls to "*": "AAN-".
        QTest::newRow("template patterns with predicates")
            << QByteArray("<xsl:apply-templates select=\"/申請書/*\"/>")
            << QByteArray(
                   "<xsl:template match=\"a[/申請書/@版='2']\">A</xsl:template>"
                   "<xsl:template match=\"申請書/*[/申請書/@版='3']\">X</xsl:template>"
                   "<xsl:template match=\"/申請書/氏名[. = /申請書/氏名]\">N</xsl:template>"
                   "<xsl:template match=\"*\">-</xsl:template>")
            << QByteArray("AAN-");
        // The key files the 宛先 element under the value of 版, "2", and the lookup asks for the same
        // value.
        QTest::newRow("key match and use")
            << value_of("key('k', /申請書/@版)")
            << QByteArray(
                   "<xsl:key name=\"k\" match=\"/申請書/宛先[/申請書/@版]\" "
                   "use=\"/申請書/@版\"/>")
            << QByteArray("市長");
        // The count pattern accepts both a elements, so they are numbered 1 and 2 and written
        // without a separator.
        QTest::newRow("number count") << QByteArray(
                                             "<xsl:for-each select=\"/申請書/a\"><xsl:number "
                                             "count=\"a[count(/申請書/a) = 2]\"/></xsl:for-each>")
                                      << QByteArray() << QByteArray("12");
        // The top level's data is no literal result element: a template stays text there.
        QTest::newRow("data at the top level kept")
            << value_of("document('')/*/d:data/@v") << QByteArray("<d:data v=\"{/申請書}\"/>")
            << QByteArray("{/申請書}");
        QTest::newRow("msxsl:node-set of a tree fragment")
            << QByteArray("<xsl:variable name=\"f\"><i>1</i><i>2</i></xsl:variable>") +
                   value_of("count(msxsl:node-set($f)/i)")
            << QByteArray() << QByteArray("2");
        // The string becomes one text node: its value gives 文字, and the count of self::text() adds
        // the 1.
        QTest::newRow("msxsl:node-set of a string")
            << value_of("concat(msxsl:node-set('文字'), count(msxsl:node-set('x')/self::text()))")
            << QByteArray() << QByteArray("文字1");
        // An argument that already is a node-set keeps its nodes.
        QTest::newRow("msxsl:node-set of a node-set")
            << value_of("count(msxsl:node-set(/申請書/a))") << QByteArray() << QByteArray("2");
    }
    void transformations() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, top);
        QFETCH(QByteArray, expected);
        const std::optional<std::string> text = text_of(body, top);
        // No page means that the stylesheet failed to compile or run, so this has to come before
        // the value is read.
        QVERIFY(text.has_value());
        QCOMPARE(QByteArray::fromStdString(*text), expected);
    }

    // Literal result elements and xsl:element and xsl:attribute, through the XML output.
    void templates_in_the_result() {
        XsltFixture fixture;
        fixture.write("doc.xml", form);
        // Attribute values of literal elements and the name attributes of xsl:element and
        // xsl:attribute are templates: "e{count(/申請書/a)}" gives e2. The content of xsl:attribute
        // is ordinary text, so "{/申請書}" is kept there, and the doubled braces of data-x come out
        // single.
        fixture.write("main.xsl",
                      stylesheet("<xsl:output method=\"xml\" encoding=\"UTF-8\" "
                                 "omit-xml-declaration=\"yes\"/><xsl:template match=\"/\"><div "
                                 "title=\"{/申請書/氏名}様\" data-x=\"{{/申請書}}\"><xsl:element "
                                 "name=\"e{count(/申請書/a)}\"><xsl:attribute "
                                 "name=\"a{/申請書/@版}\">{/申請書}</xsl:attribute></xsl:element></"
                                 "div></xsl:template>"));
        const std::optional<std::string> page = page_of(fixture);
        QVERIFY(page.has_value());
        QVERIFY2(
            page->find(R"(<div title="山田様" data-x="{/申請書}"><e2 a2="{/申請書}"/></div>)") !=
                std::string::npos,
            page->c_str());
    }

    // An imported stylesheet is adapted as well.
    void imported_stylesheet() {
        XsltFixture fixture;
        fixture.write("doc.xml", form);
        // The main stylesheet has no template of its own, so the 2 in the page must come from the
        // imported file, whose expression fails to compile unless it is rewritten too.
        fixture.write("main.xsl",
                      stylesheet("<xsl:import href=\"共通.xsl\"/><xsl:output method=\"text\"/>"));
        fixture.write("共通.xsl", stylesheet("<xsl:template match=\"/\"><xsl:value-of "
                                             "select=\"count(/申請書/a)\"/></xsl:template>"));
        const std::optional<std::string> page = page_of(fixture);
        QVERIFY(page.has_value());
        QVERIFY(page->ends_with("<html><body>2</body></html>"));
    }
};

QTEST_GUILESS_MAIN(StylesheetDialectTest)
#include "test_stylesheet_dialect.moc"
