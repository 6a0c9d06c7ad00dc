/*
 * Checks which file a reference in a stylesheet leads to when it is spelled differently from the
 * file's name. Each row holds the text of main.xsl, the other files to create and the expected
 * page; the test slot writes them into a fixture, runs xslt_page with pkg/ as the package and
 * compares the result. The referenced file makes itself known by a word such as COMMON or DATA in
 * the page. A failed xsl:import or xsl:include leaves no page at all, while a failed document()
 * leaves a page with empty brackets.
 */
#include <QMap>
#include <QTest>
#include <optional>
#include <string>

#include "preview/page_policy.h"
#include "preview/xslt_route.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/wine.h"
#include "xslt_fixture.h"

namespace {

using Files = QMap<QString, QByteArray>;

// Turns the byte constants below into the QString that a key of Files needs.
QString name(const QByteArray& utf8) {
    return QString::fromUtf8(utf8);
}

// The whole page expected around a text result, with the policy's meta element first, so a page
// without it would not compare equal.
QByteArray text_page(const QByteArray& text) {
    return QByteArray::fromStdString(std::string(page_policy_meta)) + "<html><body>" + text +
           "</body></html>";
}

// A stylesheet whose page is `text`.
QByteArray part(const QByteArray& text) {
    // The text goes in as markup, so it may hold instructions or entity references, as
    // document_of() and the entity row use it. Matching "/" makes the result independent of what
    // doc.xml contains.
    return stylesheet("<xsl:output method=\"text\"/><xsl:template match=\"/\">" + text +
                      "</xsl:template>");
}

// The stylesheet has no template of its own, so the expected text can come only from the file it
// refers to.
QByteArray importing(const char* element, const QByteArray& href) {
    return stylesheet("<xsl:" + QByteArray(element) + " href=\"" + href + "\"/>");
}

// The brackets make an empty result visible as "[]". The reference sits in single quotes inside a
// double-quoted attribute, so it must contain neither kind of quote.
QByteArray document_of(const QByteArray& reference) {
    return part("[<xsl:value-of select=\"document('" + reference + "')\"/>]");
}

// が composed (U+304C) and decomposed (か U+304B, then U+3099).
const QByteArray composed = "\xE3\x81\x8C";
// Both spellings look the same but differ in bytes, three against six, so a plain comparison of
// names would not match them.
const QByteArray decomposed = "\xE3\x81\x8B\xE3\x82\x99";

}  // namespace

// References in stylesheets as Windows tools and browsers leave them: xsl:import,
// xsl:include, document() and entities find the package's file under another spelling of its
// name, and still never one outside the package (pkg/) or through a link out of it.
class PackageReferencesTest : public QObject {
    Q_OBJECT

private slots:
    void finds_the_file_under_another_spelling_data() {
        QTest::addColumn<QByteArray>("xsl");
        QTest::addColumn<Files>("files");
        QTest::addColumn<QByteArray>("expected");  // null: the route fails

        const QByteArray common = part("COMMON");
        const QByteArray data = "<d>DATA</d>";
        QTest::newRow("import with backslashes")
            << importing("import", "sub\\common.xsl") << Files{{"pkg/sub/common.xsl", common}}
            << QByteArray("COMMON");
        // The folders of a drive path mean nothing inside the package; the last part of the path
        // is looked up beside the stylesheet.
        QTest::newRow("include of a drive path: its file beside")
            << importing("include", "C:\\Users\\山田\\Desktop\\共通.xsl")
            << Files{{"pkg/共通.xsl", common}} << QByteArray("COMMON");
        QTest::newRow("import in another letter case, folder and file")
            << importing("import", "SUB/Common.XSL") << Files{{"pkg/sub/common.xsl", common}}
            << QByteArray("COMMON");
        // The escapes are the UTF-8 bytes of 共通: E5 85 B1 and E9 80 9A.
        QTest::newRow("include percent-encoded")
            << importing("include", "%E5%85%B1%E9%80%9A.xsl") << Files{{"pkg/共通.xsl", common}}
            << QByteArray("COMMON");
        QTest::newRow("import composed, file decomposed")
            << importing("import", composed + ".xsl")
            << Files{{name("pkg/" + decomposed + ".xsl"), common}} << QByteArray("COMMON");
        QTest::newRow("include decomposed, file composed")
            << importing("include", decomposed + ".xsl")
            << Files{{name("pkg/" + composed + ".xsl"), common}} << QByteArray("COMMON");
        QTest::newRow("import in another case, percent-encoded")
            << importing("import", "%E5%85%B1%E9%80%9A/A.XSL") << Files{{"pkg/共通/a.xsl", common}}
            << QByteArray("COMMON");
        // The file does exist under another case, but outside pkg/. The null result shows that the
        // tolerant search does not reach beyond the package.
        QTest::newRow("import in another case beside the package")
            << importing("import", "../Outside/Common.xsl") << Files{{"outside/common.xsl", common}}
            << QByteArray();
        // %2E%2E is "..", so the way out of the package appears only after decoding, and a check
        // of the written reference alone would miss it.
        QTest::newRow("import whose decoded name escapes the package")
            << importing("import", "%2E%2E/outside/common.xsl")
            << Files{{"outside/common.xsl", common}} << QByteArray();
        QTest::newRow("include decoded out of the package, in another case")
            << importing("include", "%2E%2E/outside/COMMON.xsl")
            << Files{{"outside/common.xsl", common}} << QByteArray();
        // The path stays within pkg/ as written; only following link-dir, which the test slot
        // creates, leads to outside/.
        QTest::newRow("import in another case through a link out of the package")
            << importing("import", "link-dir/Common.xsl") << Files{{"outside/common.xsl", common}}
            << QByteArray();

        QTest::newRow("document() in another case")
            << document_of("Data.XML") << Files{{"pkg/data.xml", data}} << QByteArray("[DATA]");
        QTest::newRow("document() with backslashes")
            << document_of("sub\\data.xml") << Files{{"pkg/sub/data.xml", data}}
            << QByteArray("[DATA]");
        QTest::newRow("document() of a drive path: its file beside")
            << document_of("D:\\作業\\data.xml") << Files{{"pkg/data.xml", data}}
            << QByteArray("[DATA]");
        QTest::newRow("document() composed, file decomposed")
            << document_of(composed + ".xml") << Files{{name("pkg/" + decomposed + ".xml"), data}}
            << QByteArray("[DATA]");
        // The file outside is not read, but unlike a failed import this does not fail the route:
        // the page comes out with nothing between the brackets.
        QTest::newRow("document() in another case beside the package")
            << document_of("../outside/Data.xml") << Files{{"outside/data.xml", data}}
            << QByteArray("[]");
        QTest::newRow("document() whose decoded name escapes the package")
            << document_of("%2E%2E/outside/data.xml") << Files{{"outside/data.xml", data}}
            << QByteArray("[]");
        QTest::newRow("document() in another case through a link out of the package")
            << document_of("link-dir/Data.xml") << Files{{"outside/data.xml", data}}
            << QByteArray("[]");

        // The entity is declared in front of the stylesheet element, so here the file is looked up
        // while main.xsl itself is being parsed.
        QTest::newRow("external entity in another case")
            << "<!DOCTYPE xsl:stylesheet [<!ENTITY x SYSTEM \"Inside.TXT\">]>" + part("[&x;]")
            << Files{{"pkg/inside.txt", "INSIDE"}} << QByteArray("[INSIDE]");

#ifndef Q_OS_WIN  // Windows folders cannot hold two names that differ only in case.
        QTest::newRow("import: the literal name wins over another case")
            << importing("import", "sub/Common.xsl")
            << Files{{"pkg/sub/Common.xsl", part("EXACT")}, {"pkg/sub/common.xsl", common}}
            << QByteArray("EXACT");
        // Neither file has the literal name and both match without regard to case, so the
        // reference is ambiguous and counts as not found rather than picking one.
        QTest::newRow("include: two names in another case, none found")
            << importing("include", "sub/Common.xsl")
            << Files{{"pkg/sub/common.xsl", common}, {"pkg/sub/COMMON.xsl", common}}
            << QByteArray();
        QTest::newRow("document(): the literal name wins over another case")
            << document_of("Data.xml")
            << Files{{"pkg/Data.xml", "<d>EXACT</d>"}, {"pkg/data.xml", data}}
            << QByteArray("[EXACT]");
        QTest::newRow("document(): two names in another case, none found")
            << document_of("Data.xml") << Files{{"pkg/data.xml", data}, {"pkg/DATA.xml", data}}
            << QByteArray("[]");
        // The exact match is preferred for folders as well as for the file's own name.
        QTest::newRow("document(): the literal folder wins over another case")
            << document_of("Sub/data.xml")
            << Files{{"pkg/Sub/data.xml", "<d>EXACT</d>"}, {"pkg/sub/data.xml", data}}
            << QByteArray("[EXACT]");
#endif
    }
    void finds_the_file_under_another_spelling() {
        QFETCH(QByteArray, xsl);
        QFETCH(Files, files);
        QFETCH(QByteArray, expected);
        // The rows have no column for the link; its name in the stylesheet tells which of them
        // need one.
        const bool through_link = xsl.contains("link-");
        if (through_link) {
            QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
        }
        XsltFixture fixture;
        fixture.write("pkg/doc.xml", "<r/>");
        fixture.write("pkg/main.xsl", xsl);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            fixture.write(it.key(), it.value());
        }
        if (through_link) {
            // The target is relative to the link's own folder, pkg/, so it names the outside/
            // folder next to the package, where the loop above has already written the file.
            QVERIFY(make_symbolic_link("../outside", fixture.path("pkg/link-dir")));
        }
        const std::optional<std::string> page =
            xslt_page(fixture.path("pkg/doc.xml"), fixture.path("pkg/main.xsl"),
                      fixture.path("pkg"), PagePlace::Elsewhere);
        // Tests for null, not for empty: a row without a value expects no page, and an empty but
        // non-null value would still expect one.
        QCOMPARE(page.has_value(), !expected.isNull());
        // Without a page there is nothing more to compare, and dereferencing the empty optional
        // would be undefined.
        if (page) {
            QCOMPARE(QByteArray::fromStdString(*page), text_page(expected));
        }
    }
};

QTEST_APPLESS_MAIN(PackageReferencesTest)
#include "test_package_references.moc"
