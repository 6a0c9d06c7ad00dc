/*
 * Tests the walk that collects XML files, the sort by file name, the list text of an entry and the
 * catalogue built from them. Most tests describe a small tree to the fixture, which creates it on
 * disk, then run the walk through walked() and compare paths relative to the start folder. The
 * sorting and display tables use literal names and need no files. The listing order comes from the
 * system, so expectations either sort the result first or fix only what the walk itself decides.
 * Tests that need symbolic links or withdrawn access can skip themselves.
 */
#include <QTest>
#include <string>
#include <vector>

#include "catalogue/xml_catalogue.h"
#include "catalogue/xml_walk.h"
#include "platform/native_path.h"
#include "tests/support/wine.h"
#include "tree_fixture.h"
#include "platform/test_support.h"
#include "tests/support/file_fixtures.h"

namespace {

// The walk's paths relative to the tree's root, in the order given.
QStringList walked(const Tree& tree, const QString& start = QString()) {
    std::vector<std::string> paths;
    const auto walked = collect_xml_files(tree.native(start), paths);
    if (!walked) {
        // The failure becomes an entry of the result. An empty list here would let the tests that
        // expect no files pass on a walk that failed.
        return {QStringLiteral("failed: ") + QString::fromStdString(walked.failure())};
    }
    QStringList relative;
    const QString prefix = tree.path(start);
    for (const auto& path : paths) {
        // The cut is made after decoding, because prefix.size() counts UTF-16 units and not bytes.
        // With the prefix "/tmp/t/source" (13 units), "/tmp/t/source/open/c.xml" is cut at 14 and
        // leaves "open/c.xml". Only the length of the prefix is used; its text is not compared.
        relative.append(QDir::fromNativeSeparators(
            decode_native_path(QByteArray::fromStdString(path)).mid(prefix.size() + 1)));
    }
    return relative;
}

// Runs the in-place sort on UTF-8 copies and converts back, so the tables and the walk's results
// can stay QStringLists.
QStringList sorted(QStringList paths) {
    std::vector<std::string> native;
    for (const auto& path : paths) {
        native.push_back(path.toStdString());
    }
    sort_by_file_name(native);
    paths.clear();
    for (const auto& path : native) {
        paths.append(QString::fromStdString(path));
    }
    return paths;
}

}  // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name without that ending, which then runs once per
// row.
class XmlCatalogueTest : public QObject {
    Q_OBJECT

private slots:
    void keeps_regular_xml_files_only();
    void keeps_links_to_regular_xml_files_only();
    void lists_a_folder_before_its_subfolders();
    void keeps_each_subtree_together();
    void walks_trees_of_any_depth();
    void enters_no_linked_folder();
    void follows_a_linked_source_folder();
    void yields_nothing_for_a_source_that_is_no_folder_data();
    void yields_nothing_for_a_source_that_is_no_folder();
    void passes_over_unlistable_folders();
    void ends_at_an_entry_whose_test_fails();
    void ends_at_a_folder_that_cannot_be_opened();
    void reports_progress_and_stops();
    void sorts_by_code_points_data();
    void sorts_by_code_points();
    void keeps_equal_names_in_walk_order();
    void shows_the_name_and_the_marker_data();
    void shows_the_name_and_the_marker();
    void shows_names_that_would_lie_as_they_are_data();
    void shows_names_that_would_lie_as_they_are();
    void builds_the_catalogue_sorted_and_detected();
    void keeps_the_walk_order_when_the_walk_ends();
};

void XmlCatalogueTest::keeps_regular_xml_files_only() {
    Tree tree;
    // The extension counts in either case, but it has to end the name and have something before
    // it: "a.xml.bak", ".xml" and "xml" all drop out. "x.xml/" is a folder, so a fitting name
    // alone is not enough.
    tree.add_all({"DATA.XML", "a.Xml", "b.xml", "a.xml.bak", ".xml", "x.xml/", "notes.txt", "xml"});
#ifndef Q_OS_WIN  // Windows names end in no dot and it has no named pipes among files.
    tree.add(QStringLiteral("c.xml."));
    QVERIFY(platform::test_support::make_named_pipe(
        encode_native_path(tree.path(QStringLiteral("fifo.xml"))).constData()));
#endif
    QStringList found = walked(tree);
    // Sorting removes the system's listing order from the result. The comparison is
    // case-sensitive, which puts "DATA.XML" before "a.Xml".
    found.sort();
    QCOMPARE(found, QStringList({"DATA.XML", "a.Xml", "b.xml"}));
}

// A link counts, under its own name, only when it leads to a regular file.
void XmlCatalogueTest::keeps_links_to_regular_xml_files_only() {
    QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
    Tree tree;
    // The links fail in different ways: one target is missing, one is a folder, and loop.xml leads
    // back to itself and never resolves. None of them may end the walk, since walked() would then
    // return the failure instead of the two names.
    tree.add_all({"b.xml", "x.xml/", "l.xml->b.xml", "dangling.xml->missing.xml",
                  "folder-link.xml->x.xml", "loop.xml->loop.xml"});
    QStringList found = walked(tree);
    found.sort();
    QCOMPARE(found, QStringList({"b.xml", "l.xml"}));
}

// Every entry of a folder comes before every entry of its subfolders, whatever the order in
// which the system lists them.
void XmlCatalogueTest::lists_a_folder_before_its_subfolders() {
    Tree tree;
    tree.add_all({"a/b.xml", "a/c/d.xml", "z.xml", "a/y.xml"});
    const QStringList found = walked(tree);
    QCOMPARE(found.size(), 4);
    // Only the two ends are fixed. "a/b.xml" and "a/y.xml" share a folder and may come in either
    // order between them.
    QCOMPARE(found.first(), QStringLiteral("z.xml"));
    QCOMPARE(found.last(), QStringLiteral("a/c/d.xml"));
}

// A subfolder is walked to its end before its next sibling.
void XmlCatalogueTest::keeps_each_subtree_together() {
    Tree tree;
    tree.add_all(
        {"p/p1.xml", "p/deep/p2.xml", "p/deep/deeper/p3.xml", "q/q1.xml", "q/deep/q2.xml"});
    const QStringList found = walked(tree);
    const QStringList p = {"p/p1.xml", "p/deep/p2.xml", "p/deep/deeper/p3.xml"};
    const QStringList q = {"q/q1.xml", "q/deep/q2.xml"};
    // Each folder holds one file and at most one subfolder, so the order inside p and inside q is
    // settled and only which of them comes first is open. A walk level by level would give
    // p/p1.xml and q/q1.xml side by side and fail.
    QVERIFY2(found == p + q || found == q + p, qPrintable(found.join(QLatin1Char(' '))));
}

void XmlCatalogueTest::walks_trees_of_any_depth() {
    Tree tree;
    QString deep;
    // The 300 levels add 600 characters to the path, more than the 260 of the classic Windows
    // limit. The one-letter names keep the whole path within what other systems accept.
    for (int level = 0; level < 300; ++level) {
        deep += QStringLiteral("d/");
    }
    tree.add(deep + QStringLiteral("bottom.xml"));
    tree.add(QStringLiteral("top.xml"));
    QCOMPARE(walked(tree), QStringList({"top.xml", deep + "bottom.xml"}));
}

void XmlCatalogueTest::enters_no_linked_folder() {
    QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
    Tree tree;
    // The link named link.xml shows that a fitting name does not turn a linked folder into a file.
    // The link loop leads to source itself, so entering it would meet own.xml again.
    tree.add_all({"elsewhere/a.xml", "elsewhere/sub/b.xml", "source/own.xml",
                  "source/link->../elsewhere", "source/link.xml->../elsewhere", "source/loop->."});
    QCOMPARE(walked(tree, QStringLiteral("source")), QStringList({"own.xml"}));
}

// The source folder itself may be reached through a link; its paths keep the link's name.
void XmlCatalogueTest::follows_a_linked_source_folder() {
    QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
    Tree tree;
    tree.add_all({"real/a.xml", "source->real"});
    // walked() cuts by the length of "source", so this also checks the link's name in the path. A
    // path through "real", two letters shorter, would come out as "xml" instead of "a.xml".
    QCOMPARE(walked(tree, QStringLiteral("source")), QStringList({"a.xml"}));
}

void XmlCatalogueTest::yields_nothing_for_a_source_that_is_no_folder_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("missing") << "";
    QTest::newRow("an XML file") << "source";
    QTest::newRow("dangling link") << "source->gone";
}

void XmlCatalogueTest::yields_nothing_for_a_source_that_is_no_folder() {
    QFETCH(QString, entry);
    // Only the row with a link needs the skip; the other rows run under Wine too.
    if (entry.contains(QStringLiteral("->"))) {
        QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
    }
    Tree tree;
    if (!entry.isEmpty()) {
        // The content is a document that names a stylesheet, so the file is passed over for not
        // being a folder and not for what it holds.
        tree.add(entry, "<?xml-stylesheet href=\"a.xsl\"?><doc/>");
    }
    QCOMPARE(walked(tree, QStringLiteral("source")), QStringList());
}

void XmlCatalogueTest::passes_over_unlistable_folders() {
    QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN();
    Tree tree;
    tree.add_all(
        {"source/a.xml", "source/locked/b.xml", "source/open/c.xml", "locked-source/d.xml"});
    // Declared after the tree, so both are destroyed before its temporary folder is removed, even
    // when a check returns early.
    std::optional<platform::test_support::NoAccess> locked;
    std::optional<platform::test_support::NoAccess> locked_source;
    locked.emplace(tree.native(QStringLiteral("source/locked")));
    locked_source.emplace(tree.native(QStringLiteral("locked-source")));
    QVERIFY(locked->taken() && locked_source->taken());
    // Both walks run while access is withdrawn, and access is given back before the results are
    // compared. The locked folder is passed over both as a subfolder and as the source, without a
    // failure in either case.
    const QStringList found = walked(tree, QStringLiteral("source"));
    const QStringList found_in_locked_source = walked(tree, QStringLiteral("locked-source"));
    locked.reset();
    locked_source.reset();
    QCOMPARE(found, QStringList({"a.xml", "open/c.xml"}));
    QCOMPARE(found_in_locked_source, QStringList());
}

// A link whose target cannot be tested for lack of permission is no missing file: the walk
// ends, whatever the link's name.
void XmlCatalogueTest::ends_at_an_entry_whose_test_fails() {
    QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN();
    Tree tree;
    // Seen from source/sub, "../../locked/inner" is the tree's own locked/inner. It exists, but
    // cannot be tested while access to locked is withdrawn.
    tree.add_all({"source/a.xml", "source/sub/notes.txt->../../locked/inner", "locked/inner"});
    std::optional<platform::test_support::NoAccess> locked;
    locked.emplace(tree.native(QStringLiteral("locked")));
    QVERIFY(locked->taken());
    std::vector<std::string> paths;
    const auto walked = collect_xml_files(tree.native(QStringLiteral("source")), paths);
    locked.reset();
    QVERIFY(!walked);
    QVERIFY2(walked.failure().find("notes.txt") != std::string::npos, walked.failure().c_str());
    // The file a.xml is already collected, because a folder's own files come before its
    // subfolders.
    QCOMPARE(paths, std::vector<std::string>({tree.native(QStringLiteral("source/a.xml"))}));
}

// A folder whose path the system refuses ends the walk with the system's description; what
// was found before stays collected, after what the caller already held.
void XmlCatalogueTest::ends_at_a_folder_that_cannot_be_opened() {
    Tree tree;
    tree.add_all({"source/a.xml", "source/deep/b.xml"});
    tree.add_unopenable_folder(QStringLiteral("source/deep"));
    // The entry held beforehand shows that the walk appends to the vector and does not clear it,
    // even when it fails.
    std::vector<std::string> paths = {"held before"};
    const auto walked = collect_xml_files(tree.native(QStringLiteral("source")), paths);
    QVERIFY(!walked);
    QVERIFY2(walked.failure().find(Tree::unopenable_reason()) != std::string::npos,
             walked.failure().c_str());
    // The folder deep itself opens and yields b.xml; the failure comes from the folder below it.
    QCOMPARE(paths,
             std::vector<std::string>({"held before", tree.native(QStringLiteral("source/a.xml")),
                                       tree.native(QStringLiteral("source/deep/b.xml"))}));
}

// The count grows with each folder; a false answer ends the walk with what it found.
void XmlCatalogueTest::reports_progress_and_stops() {
    Tree tree;
    tree.add_all({"source/a.xml", "source/one/b.xml", "source/one/c.xml", "source/two/d.xml"});
    std::vector<std::size_t> reports;
    std::vector<std::string> paths;
    QVERIFY(collect_xml_files(tree.native(QStringLiteral("source")), paths, [&](std::size_t found) {
        reports.push_back(found);
        return true;
    }));
    // One report per folder: the root's one file, then the others in the listing's order.
    QCOMPARE(reports.size(), std::size_t{3});
    QCOMPARE(reports.front(), std::size_t{1});
    QCOMPARE(reports.back(), std::size_t{4});
    // The second report depends on which subfolder is listed first: 1 + 2 = 3 after "one", or 1 +
    // 1 = 2 after "two".
    QVERIFY(reports[1] == 2 || reports[1] == 3);
    // The walk adds to what the vector holds, so the first run's paths have to go before the next
    // count.
    paths.clear();
    const auto walked = collect_xml_files(tree.native(QStringLiteral("source")), paths,
                                          [](std::size_t found) { return found < 3; });
    QVERIFY(!walked);
    QCOMPARE(walked.failure(), std::string(walk_stopped_text));
    QCOMPARE(paths.size(), std::size_t{3});
}

// Names compare by code point, which is also the order of their UTF-8 bytes: U+FF08 is EF BC 88
// and U+20000 is F0 A0 80 80, so U+FF08 comes first.
void XmlCatalogueTest::sorts_by_code_points_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("capitals first")
        << QStringList{"/r/a.xml", "/r/B.xml"} << QStringList{"/r/B.xml", "/r/a.xml"};
    // The first difference decides: "1" comes before "2", so doc10 stands above doc2.
    QTest::newRow("no numeric order")
        << QStringList{"/r/doc2.xml", "/r/doc10.xml"} << QStringList{"/r/doc10.xml", "/r/doc2.xml"};
    QTest::newRow("folders play no part")
        << QStringList{"/a/z.xml", "/z/a.xml"} << QStringList{"/z/a.xml", "/a/z.xml"};
    QTest::newRow("Japanese after ASCII") << QStringList{"/r/通知.xml", "/r/z.xml", "/r/9.xml"}
                                          << QStringList{"/r/9.xml", "/r/z.xml", "/r/通知.xml"};
    // UTF-16 would put the surrogate pair (D840) before U+FF08.
    QTest::newRow("beyond U+FFFF after U+FF08")
        << QStringList{"/r/a\U00020000.xml", "/r/a\uFF08.xml"}
        << QStringList{"/r/a\uFF08.xml", "/r/a\U00020000.xml"};
    // The row holds with the extension compared too, since "." (2E) comes before "b" (62).
    QTest::newRow("prefix first") << QStringList{"/r/ab.xml", "/r/a.xml"}
                                  << QStringList{"/r/a.xml", "/r/ab.xml"};
    // The three files named x.xml stay in the order given, although neither their folders nor
    // their full paths are in order. The sort has to be stable for this.
    QTest::newRow("equal names keep their order")
        << QStringList{"/r/sub/x.xml", "/r/b.xml", "/r/x.xml", "/r/other/x.xml"}
        << QStringList{"/r/b.xml", "/r/sub/x.xml", "/r/x.xml", "/r/other/x.xml"};
}

void XmlCatalogueTest::sorts_by_code_points() {
    QFETCH(QStringList, paths);
    QFETCH(QStringList, expected);
    QCOMPARE(sorted(paths), expected);
}

// A file directly in the source folder is met first and stays above its namesake below.
void XmlCatalogueTest::keeps_equal_names_in_walk_order() {
    Tree tree;
    tree.add_all({"sub/same.xml", "same.xml", "sub/inner/same.xml"});
    // A sort by full path would put "sub/inner/same.xml" above "sub/same.xml", so this order shows
    // that only the names are compared and that ties keep the walk's order.
    QCOMPARE(sorted(walked(tree)), QStringList({"same.xml", "sub/same.xml", "sub/inner/same.xml"}));
}

void XmlCatalogueTest::shows_the_name_and_the_marker_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("has_stylesheet");
    QTest::addColumn<QString>("text");
    QTest::newRow("with stylesheet") << "/r/sub/通知.XML" << true << "通知.XML";
    QTest::newRow("without stylesheet")
        << "/r/a.xml" << false << "a.xml （スタイルシートがありません）";
}

void XmlCatalogueTest::shows_the_name_and_the_marker() {
    QFETCH(QString, path);
    QFETCH(bool, has_stylesheet);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(display_text(path.toStdString(), has_stylesheet)), text);
}

// Names that would read as another name on screen: their hidden controls as marks, and of
// names that read alike without being equal, each one that is not NFC spelled out.
void XmlCatalogueTest::shows_names_that_would_lie_as_they_are_data() {
    // The names of one row are judged together, as those of one list: whether a name is spelled
    // out can depend on the others in its row.
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QByteArrayList>("texts");
    QTest::newRow("right-to-left override")
        << QByteArrayList{"a_請求書\u202Efdp.xml"} << QByteArrayList{"a_請求書⟨U+202E⟩fdp.xml"};
    QTest::newRow("line break and tab")
        << QByteArrayList{"two\nlines\t.xml"} << QByteArrayList{"two⟨U+000A⟩lines⟨U+0009⟩.xml"};
    QTest::newRow("C1 control, separators, isolates")
        << QByteArrayList{"a\u0085b\u009B\u2028\u2029\u2067\u061C.xml"}
        << QByteArrayList{"a⟨U+0085⟩b⟨U+009B⟩⟨U+2028⟩⟨U+2029⟩⟨U+2067⟩⟨U+061C⟩.xml"};
    // The first name holds one composed character, the second a base letter with U+3099. Both look
    // the same, so the one that is not NFC shows its combining mark.
    QTest::newRow("NFC and NFD twins") << QByteArrayList{"b_が.xml", "b_か\u3099.xml"}
                                       << QByteArrayList{"b_が.xml", "b_か⟨U+3099⟩.xml"};
    QTest::newRow("a decomposed name without a twin")
        << QByteArrayList{"b_か\u3099.xml"} << QByteArrayList{"b_か\u3099.xml"};
    // Equal names are no twins: spelling them out would not tell them apart.
    QTest::newRow("one name in two folders")
        << QByteArrayList{"same.xml", "same.xml"} << QByteArrayList{"same.xml", "same.xml"};
    // U+FA19 normalizes to U+795E, so it is not NFC even as a single character and is replaced
    // whole.
    QTest::newRow("compatibility ideograph")
        << QByteArrayList{"\u795E.xml", "\uFA19.xml"} << QByteArrayList{"神.xml", "⟨U+FA19⟩.xml"};
    // All three names normalize to U+1EB9 U+0301. The third is already in that form and stays as
    // it is.
    QTest::newRow("marks in either order and composed")
        << QByteArrayList{"e\u0301\u0323.xml", "e\u0323\u0301.xml", "\u1EB9\u0301.xml"}
        << QByteArrayList{"e⟨U+0301⟩⟨U+0323⟩.xml", "e⟨U+0323⟩⟨U+0301⟩.xml", "\u1EB9\u0301.xml"};
    QTest::newRow("Hangul syllable and jamo")
        << QByteArrayList{"\uD55C.xml", "\u1112\u1161\u11AB.xml"}
        << QByteArrayList{"\uD55C.xml", "⟨U+1112⟩⟨U+1161⟩⟨U+11AB⟩.xml"};
    // Neither FF nor FE can occur in UTF-8, and both would be read as U+FFFD. They are shown as
    // bytes, while the name that really holds U+FFFD stays.
    QTest::newRow("bytes that read as U+FFFD alike")
        << QByteArrayList{"a\xff.xml", "a\xfe.xml", "a\uFFFD.xml"}
        << QByteArrayList{"a⟨0xFF⟩.xml", "a⟨0xFE⟩.xml", "a\uFFFD.xml"};
    QTest::newRow("a byte that is not UTF-8, alone")
        << QByteArrayList{"a\xff.xml"} << QByteArrayList{"a\xff.xml"};
    QTest::newRow("twins behind an override")
        << QByteArrayList{"x\u202Eが.xml", "x\u202Eか\u3099.xml"}
        << QByteArrayList{"x⟨U+202E⟩が.xml", "x⟨U+202E⟩か⟨U+3099⟩.xml"};
}

void XmlCatalogueTest::shows_names_that_would_lie_as_they_are() {
    QFETCH(QByteArrayList, names);
    QFETCH(QByteArrayList, texts);
    // The views point into the byte arrays of names, which has to stay unchanged until the last
    // display_text call.
    std::vector<std::string_view> views;
    for (const QByteArray& name : names) {
        views.emplace_back(name.constData(), static_cast<std::size_t>(name.size()));
    }
    const std::vector<bool> spelled = names_to_spell_out(views);
    QByteArrayList shown;
    for (std::size_t i = 0; i < views.size(); ++i) {
        // Passing true for the stylesheet keeps the marker for a missing one out of the text, so
        // only the name is compared.
        shown.append(QByteArray::fromStdString(display_text(views[i], true, spelled[i])));
    }
    QCOMPARE(shown, texts);
}

// One pipeline for the window and orvane-cli: the walk's files in name order, each with its
// stylesheet and its list text.
void XmlCatalogueTest::builds_the_catalogue_sorted_and_detected() {
    Tree tree;
    // The href is relative to the document's own folder, so from sub it leads to s.xsl in the
    // root.
    tree.add(QStringLiteral("sub/b.xml"),
             "<?xml-stylesheet type=\"text/xsl\" href=\"../s.xsl\"?><b/>");
    tree.add(QStringLiteral("s.xsl"), "<xsl:stylesheet/>");
    tree.add(QStringLiteral("c.xml"), "<?xml-stylesheet type=\"text/xsl\" href=\"gone.xsl\"?><c/>");
    tree.add(QStringLiteral("A.xml"), "<a/>");
    tree.add(QStringLiteral("notes.txt"), "not listed");
    // This entry has to be gone afterwards: build_catalogue replaces what the vector held, whereas
    // collect_xml_files appends to it.
    std::vector<CatalogueEntry> entries = {{"held before", "", std::nullopt}};
    const auto built = build_catalogue(tree.native(QString()), entries);
    QVERIFY2(built, built.failure().c_str());
    // Checked before the entries are indexed, since a failed QCOMPARE leaves the function.
    QCOMPARE(entries.size(), std::size_t{3});
    const std::vector<std::string> paths = {entries[0].path, entries[1].path, entries[2].path};
    QCOMPARE(paths, std::vector<std::string>({tree.native(QStringLiteral("A.xml")),
                                              tree.native(QStringLiteral("sub/b.xml")),
                                              tree.native(QStringLiteral("c.xml"))}));
    const std::vector<std::string> displays = {entries[0].display, entries[1].display,
                                               entries[2].display};
    // c.xml gets the marker although it names a stylesheet, because gone.xsl does not exist.
    QCOMPARE(displays, std::vector<std::string>({"A.xml （スタイルシートがありません）", "b.xml",
                                                 "c.xml （スタイルシートがありません）"}));
    QCOMPARE(entries[0].stylesheet, std::nullopt);
    QVERIFY(entries[1].stylesheet.has_value());
    // Canonical paths compare equal even if the stylesheet's path still runs through "sub/.." or
    // the temporary folder is reached through a link.
    QCOMPARE(QFileInfo(decode_native_path(QByteArray::fromStdString(*entries[1].stylesheet)))
                 .canonicalFilePath(),
             QFileInfo(tree.path(QStringLiteral("s.xsl"))).canonicalFilePath());
    QCOMPARE(entries[2].stylesheet, std::nullopt);
}

// When the walk ends early the catalogue holds what it collected, unsorted and undetected,
// so the window can keep exactly those paths.
void XmlCatalogueTest::keeps_the_walk_order_when_the_walk_ends() {
    Tree tree;
    tree.add_all({"source/z.xml", "source/deep/b.xml"});
    tree.add_unopenable_folder(QStringLiteral("source/deep"));
    std::vector<CatalogueEntry> entries;
    const auto built = build_catalogue(tree.native(QStringLiteral("source")), entries);
    QVERIFY(!built);
    QVERIFY2(built.failure().find(Tree::unopenable_reason()) != std::string::npos,
             built.failure().c_str());
    QCOMPARE(entries.size(), std::size_t{2});
    // A sorted list would have b.xml first; z.xml leads because its folder is walked before deep.
    QCOMPARE(entries[0].path, tree.native(QStringLiteral("source/z.xml")));
    QCOMPARE(entries[1].path, tree.native(QStringLiteral("source/deep/b.xml")));
    QCOMPARE(entries[0].display, std::string());
}

// Runs the tests without an application object. The .moc include has to follow the class, as its
// Q_OBJECT is in a source file and not in a header.
QTEST_APPLESS_MAIN(XmlCatalogueTest)
#include "test_xml_catalogue.moc"
