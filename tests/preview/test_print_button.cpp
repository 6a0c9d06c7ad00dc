/*
 * Pins down the print button snippet byte for byte and checks where inject_print_button puts it in
 * a page. The expected text is built here from two rule tables and a list of indented lines, apart
 * from the constant in the header, so a change to the snippet has to be made in both places. The
 * injection rows write "{S}" for the snippet, and the test replaces that mark with the real
 * constant before it compares. Those rows therefore check the place and number of insertions,
 * while the exact text is left to the first test.
 */
#include <QStringList>
#include <QTest>
#include <string>

#include "preview/print_button.h"

namespace {

// The constant is copied by pointer and length, so the comparison covers its full size and does
// not rely on a terminating null.
QByteArray snippet() {
    return QByteArray(print_button_html.data(), static_cast<qsizetype>(print_button_html.size()));
}

QByteArray indented(int spaces, const QByteArray& text) {
    return QByteArray(spaces, ' ') + text;
}

// The lines are joined without a newline after the last one, because the join in expected_snippet
// adds it. The pair {"top", "auto"} becomes sixteen spaces and "top: auto !important;".
QByteArray declarations(const QList<std::pair<const char*, const char*>>& rule) {
    QByteArrayList lines;
    for (const auto& [property, value] : rule) {
        lines << indented(16, QByteArray(property) + ": " + value + " !important;");
    }
    return lines.join('\n');
}

// The snippet assembled line by line from its layout and its two rule tables.
QByteArray expected_snippet() {
    // Order matters in both tables: the result is compared as one text, so swapping two
    // declarations fails the test even where a browser would see no difference.
    const QByteArray container = declarations({{"position", "fixed"},
                                               {"bottom", "20px"},
                                               {"left", "50%"},
                                               {"transform", "translateX(-50%)"},
                                               {"z-index", "2147483647"},
                                               {"pointer-events", "auto"},
                                               {"border", "none"},
                                               {"outline", "none"},
                                               {"box-shadow", "none"},
                                               {"margin", "0"},
                                               {"padding", "0"},
                                               {"background", "transparent"},
                                               {"top", "auto"},
                                               {"right", "auto"},
                                               {"width", "auto"},
                                               {"height", "auto"}});
    const QByteArray button = declarations({{"background-color", "#4a9eff"},
                                            {"color", "white"},
                                            {"border", "none"},
                                            {"outline", "none"},
                                            {"border-radius", "4px"},
                                            {"padding", "10px 20px"},
                                            {"font-size", "14px"},
                                            {"font-weight", "bold"},
                                            {"cursor", "pointer"},
                                            {"box-shadow", "0 2px 5px rgba(0,0,0,0.2)"},
                                            {"transition", "background-color 0.2s"},
                                            {"display", "flex"},
                                            {"align-items", "center"},
                                            {"gap", "8px"},
                                            {"margin", "0"},
                                            {"pointer-events", "auto"}});
    const QByteArray printer = "\xF0\x9F\x96\xA8\xEF\xB8\x8F";  // U+1F5A8 U+FE0F
    // The empty first entry makes the text start with a newline. The last entry is eight spaces
    // with no newline after them, so whatever follows the snippet in a page continues on that
    // line.
    return QByteArrayList{
        QByteArray(),
        indented(8, "<!-- 印刷ボタン -->"),
        indented(8, "<style>"),
        indented(12, "@media print {"),
        indented(16, ".print-button-container { display: none !important; }"),
        indented(12, "}"),
        indented(12, ".print-button-container {"),
        container,
        indented(12, "}"),
        indented(12, ".print-button {"),
        button,
        indented(12, "}"),
        indented(12, ".print-button:hover {"),
        indented(16, "background-color: #357abd !important;"),
        indented(12, "}"),
        indented(12, ".print-icon {"),
        indented(16, "font-size: 18px !important;"),
        indented(12, "}"),
        indented(8, "</style>"),
        indented(8,
                 "<div class=\"print-button-container\" style=\"position: fixed !important; "
                 "bottom: 20px !important; left: 50% !important; top: auto !important; "
                 "right: auto !important; transform: translateX(-50%) !important; "
                 "z-index: 2147483647 !important; pointer-events: auto !important; "
                 "visibility: visible !important; opacity: 1 !important;\">"),
        indented(12,
                 "<button class=\"print-button\" style=\"pointer-events: auto !important; "
                 "visibility: visible !important; opacity: 1 !important;\" "
                 "onclick=\"window.print()\">"),
        indented(16, "<span class=\"print-icon\">" + printer + "</span> 印刷 / PDF保存"),
        indented(12, "</button>"),
        indented(8, "</div>"),
        indented(8, ""),
    }
        .join('\n');
}

}  // namespace

class PrintButtonTest : public QObject {
    Q_OBJECT

private slots:
    void snippet_is_exact() {
        QCOMPARE(snippet(), expected_snippet());
        // The 25 entries of the list give 24 newlines, and the two tables of 16 declarations hold
        // 15 more each: 24 + 15 + 15 = 54.
        QCOMPARE(snippet().count('\n'), 54);
        // The injection looks for this text, so a snippet that held it would receive another
        // snippet inside itself on a second application.
        QVERIFY(!snippet().contains("</body>"));
    }

    void injects_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("applications");
        QTest::addColumn<QByteArray>("expected");  // "{S}" stands for the snippet
        QTest::newRow("before the body end")
            << QByteArray("<html><body><p>x</p></body></html>") << 1
            << QByteArray("<html><body><p>x</p>{S}</body></html>");
        // The search is case-sensitive. "</BODY>" does not match, and the fallback appends at the
        // very end of the text, even behind </HTML>.
        QTest::newRow("upper-case end tag: appended after </HTML>")
            << QByteArray("<HTML><BODY>x</BODY></HTML>") << 1
            << QByteArray("<HTML><BODY>x</BODY></HTML>{S}");
        QTest::newRow("mixed case")
            << QByteArray("<body>x</Body>") << 1 << QByteArray("<body>x</Body>{S}");
        QTest::newRow("space inside the end tag")
            << QByteArray("<body>x</body >") << 1 << QByteArray("<body>x</body >{S}");
        // Each match gets a snippet of its own; the search does not stop at the first or pick the
        // last.
        QTest::newRow("two bodies, two buttons")
            << QByteArray("a</body>b</body>c") << 1 << QByteArray("a{S}</body>b{S}</body>c");
        QTest::newRow("adjacent end tags")
            << QByteArray("</body></body>") << 1 << QByteArray("{S}</body>{S}</body>");
        // The page is searched as plain text and not parsed, so an end tag in a comment counts
        // like a real one.
        QTest::newRow("inside a comment counts")
            << QByteArray("<!-- </body> -->") << 1 << QByteArray("<!-- {S}</body> -->");
        QTest::newRow("no body end") << QByteArray("<p>x</p>") << 1 << QByteArray("<p>x</p>{S}");
        QTest::newRow("empty text") << QByteArray() << 1 << QByteArray("{S}");
        // Nothing detects an earlier snippet. The second pass finds the same end tag again and
        // inserts directly before it, behind the first snippet.
        QTest::newRow("applied twice, two snippets")
            << QByteArray("<body></body>") << 2 << QByteArray("<body>{S}{S}</body>");
        QTest::newRow("applied twice without body end")
            << QByteArray("x") << 2 << QByteArray("x{S}{S}");
    }
    void injects() {
        QFETCH(QByteArray, page);
        QFETCH(int, applications);
        QFETCH(QByteArray, expected);
        std::string result = page.toStdString();
        // The output of one pass is the input of the next, which is what the rows with two
        // applications rely on.
        for (int i = 0; i < applications; ++i) {
            result = inject_print_button(result);
        }
        // replace changes the fetched copy of the row's text and fills in all of its marks, two in
        // "a{S}</body>b{S}</body>c".
        QCOMPARE(QByteArray::fromStdString(result), expected.replace("{S}", snippet()));
    }
};

QTEST_GUILESS_MAIN(PrintButtonTest)
#include "test_print_button.moc"
