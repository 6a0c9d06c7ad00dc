/*
 * Checks how the reference in an XML file turns into places to look for the stylesheet: the two
 * candidate paths, the test for absolute paths, and the list of fallback references. The functions
 * under test take and return plain strings, and the platform's rules come in as an argument where
 * they matter. Each _data slot lists inputs with their exact results, and the slot of the same
 * name converts them to UTF-8 and compares.
 */
#include <QTest>

#include "base/paths.h"
#include "catalogue/stylesheet_reference.h"

// Lets PathRules be stored in a QVariant, as a column of a test table requires; it has to stand
// before the first addColumn and QFETCH with that type.
Q_DECLARE_METATYPE(PathRules)

// Where the stylesheet is looked for, under the path rules of either platform; pure, so the
// Windows rules are checked on any system.
class StylesheetCandidatesTest : public QObject {
    Q_OBJECT

private slots:
    void forms_both_candidates_data();
    void forms_both_candidates();
    void tells_absolute_references_data();
    void tells_absolute_references();
    void lists_the_fallback_references_data();
    void lists_the_fallback_references();
};

// The first candidate is the reference joined to the XML file's folder, the second its last
// component alone in that folder. For /d/doc.xml and style/a.xsl these are /d/style/a.xsl and
// /d/a.xsl; a plain name gives the same path twice.
void StylesheetCandidatesTest::forms_both_candidates_data() {
    QTest::addColumn<PathRules>("rules");
    QTest::addColumn<QString>("xml_path");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    const auto row = [](PathRules rules, const char* name, const char* xml, const char* reference,
                        const char* first, const char* second) {
        QTest::newRow(name) << rules << QString::fromUtf8(xml) << QString::fromUtf8(reference)
                            << QString::fromUtf8(first) << QString::fromUtf8(second);
    };
    // The two wrappers only fix the rules. The Windows rows begin their names with "win" to stay
    // distinct from the POSIX ones in the same table.
    const auto posix = [&row](auto... arguments) {
        row(PathRules::Posix, arguments...);
    };
    const auto windows = [&row](auto... arguments) {
        row(PathRules::Windows, arguments...);
    };
    posix("beside", "/d/doc.xml", "style.xsl", "/d/style.xsl", "/d/style.xsl");
    posix("in a folder", "/d/doc.xml", "style/a.xsl", "/d/style/a.xsl", "/d/a.xsl");
    // Folding ".." in the text could name another place when the folder is a link, so it is left
    // for the file system to resolve.
    posix(".. kept", "/d/doc.xml", "../common/a.xsl", "/d/../common/a.xsl", "/d/a.xsl");
    // Split at the slashes, only "style" and "a.xsl" remain, and these are joined with single
    // separators.
    posix("empty and . components dropped", "/d/doc.xml", ".//style///./a.xsl/", "/d/style/a.xsl",
          "/d/a.xsl");
    // An absolute reference is not cleaned up at all: the doubled slash and the dot stay. Only its
    // last component is used for the second candidate.
    posix("absolute kept as it stands", "/d/doc.xml", "/abs//./a.xsl", "/abs//./a.xsl", "/d/a.xsl");
    // A reference without any component adds nothing to the folder, so the candidate is the folder
    // itself, with no separator at its end.
    posix("root reference", "/d/doc.xml", "/", "/", "/d");
    posix("only separators and dots", "/d/doc.xml", "./", "/d", "/d");
    // ".." counts as a component, so it can also be the last one and then makes up the second
    // candidate.
    posix("ends in ..", "/d/doc.xml", "x/..", "/d/x/..", "/d/..");
    posix("XML file at the root", "/doc.xml", "a.xsl", "/a.xsl", "/a.xsl");
    // With no folder in the XML path, "." stands in for it.
    posix("XML path without a folder", "doc.xml", "a.xsl", "./a.xsl", "./a.xsl");
    posix("doubled separator before the XML name", "/d//doc.xml", "a.xsl", "/d/a.xsl", "/d/a.xsl");
    // Under the POSIX rules a backslash does not separate, so the whole reference is one name and
    // both candidates agree.
    posix("backslash is a name character", "/d/doc.xml", "style\\a.xsl", "/d/style\\a.xsl",
          "/d/style\\a.xsl");
    posix("drive path is relative", "/d/doc.xml", "C:\\x\\a.xsl", "/d/C:\\x\\a.xsl",
          "/d/C:\\x\\a.xsl");
    // An address is treated like any relative path: the empty component between its two slashes is
    // dropped, which leaves a single slash after "https:".
    posix("web address", "/d/doc.xml", "https://example.com/x/a.xsl",
          "/d/https:/example.com/x/a.xsl", "/d/a.xsl");
    posix("query kept in the name", "/d/doc.xml", "a.xsl?v=2", "/d/a.xsl?v=2", "/d/a.xsl?v=2");
    posix("Japanese names", "/公文書/doc.xml", "様式/表示.xsl", "/公文書/様式/表示.xsl",
          "/公文書/表示.xsl");

    windows("win beside", "C:\\d\\doc.xml", "style.xsl", "C:\\d\\style.xsl", "C:\\d\\style.xsl");
    windows("win slash separates", "C:\\d\\doc.xml", "style/a.xsl", "C:\\d\\style\\a.xsl",
            "C:\\d\\a.xsl");
    windows("win backslash separates", "C:\\d\\doc.xml", "style\\a.xsl", "C:\\d\\style\\a.xsl",
            "C:\\d\\a.xsl");
    windows("win .. kept", "C:\\d\\doc.xml", "..\\common\\a.xsl", "C:\\d\\..\\common\\a.xsl",
            "C:\\d\\a.xsl");
    windows("win empty and . dropped", "C:\\d\\doc.xml", ".\\\\style\\/a.xsl\\",
            "C:\\d\\style\\a.xsl", "C:\\d\\a.xsl");
    windows("win backslash-absolute", "C:\\d\\doc.xml", "\\abs\\a.xsl", "\\abs\\a.xsl",
            "C:\\d\\a.xsl");
    windows("win drive path", "C:\\d\\doc.xml", "D:/x//a.xsl", "D:/x//a.xsl", "C:\\d\\a.xsl");
    windows("win lower-case drive", "C:\\d\\doc.xml", "d:\\x\\a.xsl", "d:\\x\\a.xsl",
            "C:\\d\\a.xsl");
    // Without a separator after the colon the reference is not absolute, and it is joined to the
    // folder as one component.
    windows("win drive-relative is relative", "C:\\d\\doc.xml", "D:a.xsl", "C:\\d\\D:a.xsl",
            "C:\\d\\D:a.xsl");
    windows("win UNC reference", "C:\\d\\doc.xml", "\\\\server\\share\\a.xsl",
            "\\\\server\\share\\a.xsl", "C:\\d\\a.xsl");
    windows("win XML file at a drive root", "C:\\doc.xml", "a.xsl", "C:\\a.xsl", "C:\\a.xsl");
    // The folder keeps its own slashes; only the separator put in by the join is a backslash.
    windows("win XML path with slashes", "C:/d/doc.xml", "a.xsl", "C:/d\\a.xsl", "C:/d\\a.xsl");
    windows("win XML file on a share", "\\\\server\\share\\doc.xml", "a.xsl",
            "\\\\server\\share\\a.xsl", "\\\\server\\share\\a.xsl");
    windows("win only separators", "C:\\d\\doc.xml", ".\\/", "C:\\d", "C:\\d");
}

void StylesheetCandidatesTest::forms_both_candidates() {
    QFETCH(PathRules, rules);
    QFETCH(QString, xml_path);
    QFETCH(QString, reference);
    QFETCH(QString, first);
    QFETCH(QString, second);
    const auto candidates =
        stylesheet_candidates(xml_path.toStdString(), reference.toStdString(), rules);
    QCOMPARE(QString::fromStdString(candidates.first), first);
    QCOMPARE(QString::fromStdString(candidates.second), second);
}

// The two bool columns hold the expected answer for the same path under each set of rules.
void StylesheetCandidatesTest::tells_absolute_references_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("posix");
    QTest::addColumn<bool>("windows");

    QTest::newRow("slash") << "/a.xsl" << true << true;
    QTest::newRow("backslash") << "\\a.xsl" << false << true;
    QTest::newRow("drive and backslash") << "C:\\a.xsl" << false << true;
    QTest::newRow("drive and slash") << "z:/a.xsl" << false << true;
    // The character before the colon takes three bytes in UTF-8, so the colon is the second
    // character but not the second byte. The rule has to count characters.
    QTest::newRow("any character before the colon")
        << QString::fromUtf8("様:/a.xsl") << false << true;
    QTest::newRow("digit before the colon") << "1:\\a.xsl" << false << true;
    // A drive counts as absolute only with a separator after the colon, so neither this row nor
    // the next one does.
    QTest::newRow("drive alone") << "C:" << false << false;
    QTest::newRow("drive-relative") << "C:a.xsl" << false << false;
    QTest::newRow("colon as second character only") << "ab:/a.xsl" << false << false;
    QTest::newRow("colon first") << ":/a.xsl" << false << false;
    QTest::newRow("relative") << "a/b.xsl" << false << false;
    QTest::newRow("dot-relative") << "./a.xsl" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void StylesheetCandidatesTest::tells_absolute_references() {
    QFETCH(QString, path);
    QFETCH(bool, posix);
    QFETCH(bool, windows);
    QCOMPARE(is_absolute_path(path.toStdString(), PathRules::Posix), posix);
    QCOMPARE(is_absolute_path(path.toStdString(), PathRules::Windows), windows);
}

// What a reference may also mean, as Windows tools and browsers leave references; the same on
// every system.
void StylesheetCandidatesTest::lists_the_fallback_references_data() {
    // The order is part of the result: the reference as given, its percent-decoded form, then the
    // last component of each. Whatever is absolute is left out as a whole, and nothing is listed
    // twice.
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QStringList>("fallbacks");

    const auto row = [](const char* name, const char* reference, const QStringList& fallbacks) {
        QTest::newRow(name) << QString::fromUtf8(reference) << fallbacks;
    };
    // The last component equals the reference itself, so it appears once.
    row("plain name, once", "style.xsl", {"style.xsl"});
    row("backslashes", "xsl\\b.xsl", {"xsl\\b.xsl", "b.xsl"});
    // Drive paths, leading slashes and backslashes count as absolute here on every system, so
    // there is no PathRules argument.
    row("drive path: its last component only", "C:\\Users\\山田\\d.xsl", {"d.xsl"});
    row("drive path with slashes", "d:/x/d.xsl", {"d.xsl"});
    row("absolute: its last component only", "/abs/a.xsl", {"a.xsl"});
    row("backslash-absolute", "\\\\server\\share\\a.xsl", {"a.xsl"});
    row("percent-encoded, the decoded one after", "%E9%80%9A%E7%9F%A5.xsl",
        {"%E9%80%9A%E7%9F%A5.xsl", "通知.xsl"});
    row("percent-encoded folder", "%E6%A7%98%E5%BC%8F/a.xsl",
        {"%E6%A7%98%E5%BC%8F/a.xsl", "様式/a.xsl", "a.xsl"});
    // Before decoding there is no separator, and the last component is the whole reference.
    // Decoding %2F gives sub/a.xsl, whose last component is a.xsl.
    row("an encoded separator separates once decoded", "sub%2Fa.xsl",
        {"sub%2Fa.xsl", "sub/a.xsl", "a.xsl"});
    row("decoded to ..", "%2E%2E%2Fsecret.xsl",
        {"%2E%2E%2Fsecret.xsl", "../secret.xsl", "secret.xsl"});
    // The decoded form would be /etc/a.xsl, which is absolute and so left out, but its last
    // component is still listed.
    row("decoded to an absolute path", "%2Fetc%2Fa.xsl", {"%2Fetc%2Fa.xsl", "a.xsl"});
    // Shows the full order with four distinct entries. The whole URL stays in the list because it
    // starts with neither a separator nor a single character and a colon.
    row("file URL of a drive path", "file:///C:/x/%E9%80%9A.xsl",
        {"file:///C:/x/%E9%80%9A.xsl", "file:///C:/x/通.xsl", "%E9%80%9A.xsl", "通.xsl"});
    row("web address", "https://example.com/x/a.xsl", {"https://example.com/x/a.xsl", "a.xsl"});
    // The percent sign is not followed by two hexadecimal digits, so the text stays as it is and
    // there is no second form.
    row("not an escape", "100%.xsl", {"100%.xsl"});
    // There is no last component to add, so only the reference itself is listed.
    row("only separators and dots", ".\\/", {".\\/"});
}

void StylesheetCandidatesTest::lists_the_fallback_references() {
    QFETCH(QString, reference);
    QFETCH(QStringList, fallbacks);
    QStringList listed;
    for (const std::string& each : fallback_references(reference.toStdString())) {
        listed.append(QString::fromStdString(each));
    }
    QCOMPARE(listed, fallbacks);
}

// No application object is made, since the functions under test need neither an event loop nor
// widgets.
QTEST_APPLESS_MAIN(StylesheetCandidatesTest)
#include "test_stylesheet_candidates.moc"
