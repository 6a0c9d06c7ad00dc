/*
 * Drives a real Orvane window through its file-listing step and checks the list, the buttons, the
 * step guide and the messages. A test builds its folders in a Tree, makes a window and a
 * ModalAnswerer, sets the source, mostly through adopt(), then clicks the load button and reads
 * the widgets back. The click returns only when the load and the filling of the list are over, so
 * the checks follow it directly. The answerer has to exist before the click, since it collects the
 * messages that the checks then count.
 */
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/orvane.h"
#include "app/orvane_test_access.h"
#include "tests/support/window_widgets.h"
#include "app/worker_mode.h"
#include "app/theme.h"
#include "catalogue/stylesheet_reference.h"
#include "platform/native_path.h"
#include "tests/support/modal_answerer.h"
#include "tests/support/step_watch.h"
#include "tree_fixture.h"
#include "tests/support/file_fixtures.h"
#include "tests/sources/zip_builder.h"
#include "platform/test_support.h"

namespace {

// Expected texts, spelled out here so that a change of wording in the window shows up as a failed
// comparison. load_failed is only a beginning: the reason for the failure follows it, so it is
// compared by prefix or completed with that reason.
const QString marker = QStringLiteral(" （スタイルシートがありません）");
const QString no_folder = QStringLiteral("フォルダが選択されていません。");
const QString no_files = QStringLiteral(
    "選択したフォルダにXMLファイルが見つかりませんでした。\n\n別のフォルダを選択してください。");
const QString load_failed = QStringLiteral("XMLファイルの読み込みに失敗しました。\n\nエラー内容: ");

// The href goes in unescaped, so it must hold no quote, ampersand or angle bracket.
// document("a.xsl") yields a processing instruction ending in href="a.xsl".
QByteArray document(const QByteArray& href) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet type=\"text/xsl\" "
           "href=\"" +
           href + "\"?>\n<文書>本文</文書>\n";
}

// The guide as four letters, one per step: C(ompleted), A(ctive), I(nactive), ? for a look
// that is none of them.
QString steps(const Orvane& window) {
    QString letters;
    for (int step = 1; step <= 4; ++step) {
        QChar letter = QLatin1Char('?');
        for (const auto& [state, name] :
             {std::pair{StepState::Completed, 'C'}, std::pair{StepState::Active, 'A'},
              std::pair{StepState::Inactive, 'I'}}) {
            // Number badge and title must both carry the sheet of the same state. A step of which
            // only one half was updated matches no state and stays '?', which fails any comparison
            // with the expected letters.
            if (step_number(window, step)->styleSheet() == theme::step_badge_sheet(state) &&
                step_title(window, step)->styleSheet() == theme::step_title_sheet(state)) {
                letter = QLatin1Char(name);
            }
        }
        letters += letter;
    }
    return letters;
}

// Shown texts in row order, marker included. The path of a file is not part of the text; it lies
// in the item's Qt::UserRole data.
QStringList texts(const Orvane& window) {
    QStringList list;
    for (int row = 0; row < file_list(window)->count(); ++row) {
        list.append(file_list(window)->item(row)->text());
    }
    return list;
}

// What adopting a folder as the source does to the window, so that a load can follow.
void adopt(Orvane& window, const QString& folder) {
    // Cleared before the steps are set: with an item selected, clearing runs the selection
    // handler, which changes the guide itself. Steps 3 and 4 are not touched below, so a window at
    // CCCA ends at CACI, not at CAII as a fresh one does.
    file_list(window)->clear();
    OrvaneProbe::set_xml_files(window, {});
    OrvaneProbe::set_selected_folder(window, folder);
    load_button(window)->setEnabled(true);
    view_button(window)->setEnabled(false);
    window._update_step_status(1, StepState::Completed);
    window._update_step_status(2, StepState::Active);
}

// More files than the list takes in one slice of its fill.
constexpr int long_list = 4500;

// The names of the long list's files, in list order, and the tree holding them in `long/`.
QStringList add_long_list(Tree& tree) {
    QStringList names;
    QStringList entries;
    for (int index = 0; index < long_list; ++index) {
        names.append(QStringLiteral("n%1.xml").arg(index));
        entries.append(QStringLiteral("long/") + names.last());
    }
    tree.add_all(entries);
    // The list is in string order, not number order: n10.xml comes before n2.xml because '1' sorts
    // before '2'.
    std::sort(names.begin(), names.end());
    return names;
}

// Takes its list by value, so the caller's names stay without the marker and can still be compared
// with file names.
QStringList with_marker(QStringList names) {
    for (QString& name : names) {
        name += marker;
    }
    return names;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table whose rows
// the slot of the same name then fetches one at a time. initMain() runs before the application
// object is built, so a start as worker is dealt with before any test begins.
class CatalogueWindowTest : public QObject {
    Q_OBJECT

public:
    // The window's long steps start this test program again as their worker.
    static void initMain() { serve_as_worker_if_started_as_one(); }

private slots:
    void lists_each_file_with_its_path_and_marker();
    void shows_names_that_would_lie_as_they_are_data();
    void shows_names_that_would_lie_as_they_are();
    void leaves_the_window_as_each_load_outcome_requires_data();
    void leaves_the_window_as_each_load_outcome_requires();
    void follows_a_run_step_by_step();
    void keeps_step_3_completed_when_the_selection_is_emptied();
    void slow_load_data();
    void slow_load();
    void fills_a_long_list_whole_and_in_order();
    void acts_between_slices_of_a_fill_data();
    void acts_between_slices_of_a_fill();
    void tells_the_name_an_archive_gives_data();
    void tells_the_name_an_archive_gives();
};

// One folder with a file for each way of having or lacking a usable stylesheet. The marker is
// expected where there is no reference, where the target is missing or outside the chosen folder,
// and where the file cannot be decoded.
void CatalogueWindowTest::lists_each_file_with_its_path_and_marker() {
    Tree tree;
    tree.add(QStringLiteral("公文書/b.xml"), "<?xml version=\"1.0\"?><文書/>");
    tree.add(QStringLiteral("公文書/a.xml"), document("a.xsl"));
    tree.add(QStringLiteral("公文書/c.xml"), document("missing.xsl"));
    // The bytes in the comment are not valid UTF-8, so this file can be read only by honouring its
    // declared encoding. It gets no marker, as a.xsl is there.
    tree.add(QStringLiteral("公文書/sjis.xml"),
             "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
             "<?xml-stylesheet href=\"a.xsl\"?><!--\x8C\xF6\x95\xB6--><doc/>");
    // The same bytes without a declaration: XML then means UTF-8, the decoding fails, and the
    // marker appears although a.xsl exists.
    tree.add(QStringLiteral("公文書/undecodable.xml"),
             "<?xml-stylesheet href=\"a.xsl\"?><!--\x8C\xF6\x95\xB6--><doc/>");
    // From the subfolder, ../a.xsl leads back to the a.xsl of the chosen folder, which is still
    // inside it, so no marker is due.
    tree.add(QStringLiteral("公文書/下/d.xml"), document("../a.xsl"));
    tree.add(QStringLiteral("公文書/a.xsl"));
    // Not to be listed, although the link made below leads to its folder: the absence of e.xml
    // from the expected rows shows that the walk does not go through links.
    tree.add(QStringLiteral("別/e.xml"), document("a.xsl"));
    tree.add(QStringLiteral("別/b.xsl"));
    // Beside the chosen folder, directly or through a link: outside the package.
    tree.add(QStringLiteral("公文書/outside.xml"), document("../別/b.xsl"));
    tree.add(QStringLiteral("公文書/through-link.xml"), document("link/b.xsl"));
    tree.add(QStringLiteral("公文書/link->../別"));
    const QString folder = tree.path(QStringLiteral("公文書"));

    Orvane window;
    ModalAnswerer answers;
    adopt(window, folder);
    load_button(window)->click();

    // Rows are ordered by file name, not by path: d.xml stands between c.xml and outside.xml
    // although it lies in a subfolder.
    QCOMPARE(texts(window), QStringList({"a.xml", "b.xml" + marker, "c.xml" + marker, "d.xml",
                                         "outside.xml" + marker, "sjis.xml",
                                         "through-link.xml" + marker, "undecodable.xml" + marker}));
    const QStringList paths = {folder + "/a.xml",
                               folder + "/b.xml",
                               folder + "/c.xml",
                               folder + "/下/d.xml",
                               folder + "/outside.xml",
                               folder + "/sjis.xml",
                               folder + "/through-link.xml",
                               folder + "/undecodable.xml"};
    // In one notation: the walk joins names to the folder with the system's separator.
    QStringList xml_files;
    for (const QString& path : OrvaneProbe::xml_files(window)) {
        xml_files.append(QDir::fromNativeSeparators(path));
    }
    for (int row = 0; row < file_list(window)->count(); ++row) {
        const QVariant path = file_list(window)->item(row)->data(Qt::UserRole);
        // toString() would also convert other types, such as a byte array, so the type is checked
        // before the text.
        QCOMPARE(path.typeId(), QMetaType::QString);
        QCOMPARE(QDir::fromNativeSeparators(path.toString()), paths[row]);
    }
    QCOMPARE(xml_files, paths);
    QCOMPARE(answers.messages.size(), 0);
    QCOMPARE(steps(window), QStringLiteral("CCAI"));
    QVERIFY(!view_button(window)->isEnabled());

    // Asks the detection directly, below the window: the path goes in as native bytes, and an
    // empty optional means that no stylesheet was found.
    const auto stylesheet_of = [](const QString& xml_path) {
        return detect_xml_stylesheet(encode_native_path(xml_path).toStdString());
    };
    // The ".." stays in the result instead of being folded away. value_or("") turns a missing
    // result into a readable mismatch rather than an access to an empty optional.
    QCOMPARE(QDir::fromNativeSeparators(decode_native_path(
                 QByteArray::fromStdString(stylesheet_of(folder + "/下/d.xml").value_or("")))),
             folder + "/下/../a.xsl");
    QCOMPARE(stylesheet_of(folder + "/b.xml"), std::nullopt);
}

// The list shows what a name holds, while each item keeps the path exactly.
void CatalogueWindowTest::shows_names_that_would_lie_as_they_are_data() {
    // In list order: the decomposed "か" and its mark sort before the composed "が".
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("shown");
    // U+202E makes the text after it run from right to left, so fdp.xml would be seen as lmx.pdf.
    // The list must show the code point in brackets instead.
    QTest::newRow("right-to-left override")
        << QStringList{QStringLiteral("a_請求書\u202Efdp.xml")}
        << QStringList{QStringLiteral("a_請求書⟨U+202E⟩fdp.xml")};
    // Both names look alike on screen. Only the separate combining mark U+3099 is spelled out,
    // which tells the twins apart and leaves the composed one readable.
    QTest::newRow("NFC and NFD twins")
        << QStringList{QStringLiteral("b_か\u3099.xml"), QStringLiteral("b_が.xml")}
        << QStringList{QStringLiteral("b_か⟨U+3099⟩.xml"), QStringLiteral("b_が.xml")};
#ifndef Q_OS_WIN  // where a name can hold a line break
    QTest::newRow("line break") << QStringList{QStringLiteral("two\nlines.xml")}
                                << QStringList{QStringLiteral("two⟨U+000A⟩lines.xml")};
#endif
}

void CatalogueWindowTest::shows_names_that_would_lie_as_they_are() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, shown);
    Tree tree;
    for (const QString& name : names) {
        tree.add(QStringLiteral("src/") + name, "<doc/>");
    }
    Orvane window;
    ModalAnswerer answers;
    adopt(window, tree.path(QStringLiteral("src")));
    load_button(window)->click();

    QStringList expected;
    QStringList paths;
    for (const QString& text : shown) {
        expected.append(text + marker);
    }
    // The names are taken from the paths kept in the items, not from the texts, and must equal the
    // created ones character for character: the bracketed form is for display and must never reach
    // a path.
    for (int row = 0; row < file_list(window)->count(); ++row) {
        paths.append(
            QFileInfo(file_list(window)->item(row)->data(Qt::UserRole).toString()).fileName());
    }
    QCOMPARE(texts(window), expected);
    QCOMPARE(paths, names);
    QCOMPARE(answers.messages.size(), 0);
}

// A first load of two files, with or without a selection, then a change, then a second load.
void CatalogueWindowTest::leaves_the_window_as_each_load_outcome_requires_data() {
    // "change" names what happens between the two loads, "selected" whether a file was selected
    // before it. The other columns describe the window after the second load, with the guide in
    // the letters of steps(); an empty title stands for no message.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("view_enabled");
    QTest::addColumn<QString>("guide");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("files found") << "add a file" << false << 3 << false << "CCAI"
                                 << ""
                                 << "";
    QTest::newRow("files found, one was selected") << "add a file" << true << 3 << false << "CCAI"
                                                   << ""
                                                   << "";
    // An empty result clears the list but leaves step 3 as it was: active if nothing had been
    // selected, completed in the next row, where a file had been.
    QTest::newRow("no files found") << "remove the files" << false << 0 << false << "CCAI"
                                    << "警告" << no_files;
    QTest::newRow("no files found, one was selected")
        << "remove the files" << true << 0 << false << "CCCI"
        << "警告" << no_files;
    // A folder that cannot be listed is passed over, so the outcome is that of an empty folder and
    // not that of a failed walk.
    QTest::newRow("only files in an unlistable folder")
        << "lock the files away" << true << 0 << false << "CCCI"
        << "警告" << no_files;
    // Without a folder to load from, the earlier list of two, its selection and the guide all
    // stay, and only the warning is added. A deleted folder and one never chosen give the same
    // text.
    QTest::newRow("folder deleted") << "delete the folder" << false << 2 << false << "CCAI"
                                    << "警告" << no_folder;
    QTest::newRow("folder deleted, one selected")
        << "delete the folder" << true << 2 << true << "CCCA"
        << "警告" << no_folder;
    QTest::newRow("no folder") << "forget the folder" << true << 2 << true << "CCCA"
                               << "警告" << no_folder;
    QTest::newRow("walk fails") << "make the walk fail" << true << 2 << true << "CCCA"
                                << "エラー" << load_failed;
}

void CatalogueWindowTest::leaves_the_window_as_each_load_outcome_requires() {
    QFETCH(QString, change);
    QFETCH(bool, selected);
    QFETCH(int, count);
    QFETCH(bool, view_enabled);
    QFETCH(QString, guide);
    QFETCH(QString, title);
    QFETCH(QString, text);
    if (change == "lock the files away") {
        QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN();
    }
    Tree tree;
    tree.add_all({"source/one.xml", "source/two.xml"});
    const QString folder = tree.path(QStringLiteral("source"));
    // Declared after the tree, so it is destroyed first even when a failed check leaves the
    // function early.
    std::optional<platform::test_support::NoAccess> locked;
    Orvane window;
    ModalAnswerer answers;
    adopt(window, folder);
    load_button(window)->click();
    QCOMPARE(file_list(window)->count(), 2);
    if (selected) {
        file_list(window)->setCurrentRow(1);
        QCOMPARE(steps(window), QStringLiteral("CCCA"));
    }

    if (change == "add a file") {
        tree.add(QStringLiteral("source/three.xml"));
    } else if (change == "remove the files") {
        QVERIFY(QFile::remove(folder + "/one.xml") && QFile::remove(folder + "/two.xml"));
    } else if (change == "lock the files away") {
        // These moves end with source/locked/one.xml as the only XML file left, in a folder that
        // then loses its access. taken() confirms the loss; without it the file would be found and
        // the row would test nothing.
        QVERIFY(QDir().rename(folder + "/one.xml", folder + "/new.xml"));
        QVERIFY(QFile::remove(folder + "/two.xml"));
        tree.add(QStringLiteral("source/locked/"));
        QVERIFY(QDir().rename(folder + "/new.xml", folder + "/locked/one.xml"));
        locked.emplace(tree.native(QStringLiteral("source/locked")));
        QVERIFY(locked->taken());
    } else if (change == "delete the folder") {
        QVERIFY(QDir(folder).removeRecursively());
    } else if (change == "forget the folder") {
        OrvaneProbe::set_selected_folder(window, std::nullopt);
    } else if (change == "make the walk fail") {
        // Unlike the locked folder above, this one makes the whole load fail.
        tree.add_unopenable_folder(QStringLiteral("source/deep"));
    }
    load_button(window)->click();
    // Given back before the checks, because a failing QCOMPARE returns from the function at once.
    locked.reset();

    QCOMPARE(file_list(window)->count(), count);
    // The selection and the view button go together: the button may be enabled only while an item
    // is selected, so one column serves both checks.
    QCOMPARE(file_list(window)->selectedItems().isEmpty(), !view_enabled);
    QCOMPARE(view_button(window)->isEnabled(), view_enabled);
    QVERIFY(load_button(window)->isEnabled());
    QCOMPARE(steps(window), guide);
    if (title.isEmpty()) {
        QCOMPARE(answers.messages.size(), 0);
        return;
    }
    QCOMPARE(answers.messages.size(), 1);
    const auto& message = answers.messages.first();
    QCOMPARE(message.parent, &window);
    QCOMPARE(message.title, title);
    if (title == QStringLiteral("エラー")) {
        QCOMPARE(message.icon, QMessageBox::Critical);
        // The reason must follow the fixed beginning, so the text has to be longer than it; the
        // next check looks for the actual reason.
        QVERIFY2(message.text.startsWith(text) && message.text.size() > text.size(),
                 qPrintable(message.text));
        QVERIFY(message.text.contains(QString::fromStdString(Tree::unopenable_reason())));
        // What the walk met before it failed, in walk order.
        QCOMPARE(OrvaneProbe::xml_files(window).size(), 2);
    } else {
        QCOMPARE(message.icon, QMessageBox::Warning);
        QCOMPARE(message.text, text);
    }
}

// The run of the step guide, the user selecting a file before choosing a ZIP archive.
void CatalogueWindowTest::follows_a_run_step_by_step() {
    Tree tree;
    tree.add_all({"folder/a.xml", "folder/b.xml", "folder/sub/c.xml", "extracted/readme.txt"});
    Orvane window;
    ModalAnswerer answers;
    QCOMPARE(steps(window), QStringLiteral("AIII"));

    adopt(window, tree.path(QStringLiteral("folder")));
    QCOMPARE(steps(window), QStringLiteral("CAII"));

    load_button(window)->click();
    QCOMPARE(file_list(window)->count(), 3);
    QCOMPARE(steps(window), QStringLiteral("CCAI"));
    QVERIFY(!view_button(window)->isEnabled());

    file_list(window)->setCurrentRow(0);
    QCOMPARE(steps(window), QStringLiteral("CCCA"));
    QVERIFY(view_button(window)->isEnabled());

    window._update_step_status(4, StepState::Completed);  // the preview opened
    QCOMPARE(steps(window), QStringLiteral("CCCC"));

    // Choosing another file after a preview takes step 4 back from completed to active, since the
    // new file has not been previewed yet.
    file_list(window)->setCurrentRow(2);
    QCOMPARE(steps(window), QStringLiteral("CCCA"));
    QVERIFY(view_button(window)->isEnabled());

    adopt(window,
          tree.path(QStringLiteral("extracted")));  // clearing the list ran on_file_selected
    QCOMPARE(steps(window), QStringLiteral("CACI"));
    QVERIFY(!view_button(window)->isEnabled());

    // The folder holds only readme.txt. A load that finds nothing does not complete step 2, so it
    // stays active here, whereas in the table above it was already completed by the first load.
    load_button(window)->click();
    QCOMPARE(steps(window), QStringLiteral("CACI"));
    QVERIFY(!view_button(window)->isEnabled());
    QCOMPARE(answers.messages.size(), 1);
    QCOMPARE(answers.messages.first().text, no_files);
}

void CatalogueWindowTest::keeps_step_3_completed_when_the_selection_is_emptied() {
    Tree tree;
    tree.add_all({"folder/a.xml", "folder/b.xml"});
    Orvane window;
    ModalAnswerer answers;
    adopt(window, tree.path(QStringLiteral("folder")));
    load_button(window)->click();
    file_list(window)->setCurrentRow(1);
    // clearSelection() leaves row 1 as the current row, so the window has to go by the selected
    // items. Step 4 falls back to inactive while step 3 stays completed.
    file_list(window)->clearSelection();
    QCOMPARE(steps(window), QStringLiteral("CCCI"));
    QVERIFY(!view_button(window)->isEnabled());
}

// While the worker loads, the window serves its event loop; after half a second the dialog
// says how many files were found. Cancelling keeps the previous list and steps; a worker
// that dies is a failed load.
void CatalogueWindowTest::slow_load_data() {
    // The enum travels as an int and is cast back in slow_load().
    QTest::addColumn<int>("then");
    QTest::newRow("cancelled") << static_cast<int>(StepWatch::Then::Cancel);
#if defined(Q_OS_LINUX)  // where the test can find its worker
    QTest::newRow("worker killed from outside") << static_cast<int>(StepWatch::Then::KillWorker);
#endif
}

void CatalogueWindowTest::slow_load() {
#if defined(Q_OS_LINUX)
    QFETCH(int, then);
    Tree tree;
    tree.add_all({"source/a.xml", "source/b.xml", "source/sub/c.xml"});
    Orvane window;
    ModalAnswerer answers;
    adopt(window, tree.path(QStringLiteral("source")));
    {
        // The inner scope ends this watch before the second one is made. It also gives the list of
        // three files that the slow load must later leave alone.
        const StepWatch quick(StepWatch::Then::Wait);
        load_button(window)->click();
        QVERIFY(!quick.dialog_after_ms.has_value());  // a quick load shows no dialog
    }
    file_list(window)->setCurrentRow(1);
    const QStringList items_before = texts(window);
    const QStringList files_before = OrvaneProbe::xml_files(window);
    QCOMPARE(steps(window), QStringLiteral("CCCA"));
    // A fourth file makes the old and new states distinguishable: the dialog counts 4, while the
    // list must go on showing 3.
    tree.add(QStringLiteral("source/sub/d.xml"));
    // On Linux an open that conflicts with a lease waits in the kernel, which holds the worker up
    // at a.xml. If the lease were not held, the load would be quick and no dialog would appear.
    const platform::test_support::FileLease lease(
        encode_native_path(tree.path(QStringLiteral("source/a.xml"))).toStdString());
    QVERIFY(lease.held());
    // As the user meets it: shown, its fonts loaded.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    StepWatch watch(static_cast<StepWatch::Then>(then));
    load_button(window)->click();

    QVERIFY(watch.dialog_after_ms.has_value());
    // Half a second, less 5 ms of tolerance for timers. The upper limit on the gap below shows
    // that the event loop kept turning while the worker was stuck.
    QVERIFY2(*watch.dialog_after_ms >= 495, qPrintable(QString::number(*watch.dialog_after_ms)));
    QVERIFY2(watch.longest_gap_ms < 100, qPrintable(QString::number(watch.longest_gap_ms)));
    QCOMPARE(watch.label,
             QStringLiteral("XMLファイルを読み込んでいます…\n見つかったXMLファイル: 4"));
    QCOMPARE(watch.cancel_text, QStringLiteral("キャンセル"));
    QVERIFY(watch.modal);
    // In both rows the worker must be gone by the time the click returns, whether it was cancelled
    // or killed.
    QVERIFY(child_processes().empty());
    QCOMPARE(texts(window), items_before);
    QCOMPARE(file_list(window)->currentRow(), 1);
    QCOMPARE(steps(window), QStringLiteral("CCCA"));
    QVERIFY(view_button(window)->isEnabled());
    // Cancelling is the user's own wish and brings no message. A killed worker is reported as an
    // error that names the signal, 9 being SIGKILL.
    if (static_cast<StepWatch::Then>(then) == StepWatch::Then::Cancel) {
        QCOMPARE(answers.messages.size(), 0);
        QCOMPARE(OrvaneProbe::xml_files(window), files_before);
    } else {
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages.first().icon, QMessageBox::Critical);
        QCOMPARE(answers.messages.first().text,
                 load_failed + QStringLiteral("作業用のプロセスが異常終了しました（シグナル 9）"));
    }
#else
    QSKIP("file leases are Linux's");
#endif
}

void CatalogueWindowTest::fills_a_long_list_whole_and_in_order() {
    Tree tree;
    const QStringList names = add_long_list(tree);
    Orvane window;
    ModalAnswerer answers;
    adopt(window, tree.path(QStringLiteral("long")));
    load_button(window)->click();

    QCOMPARE(texts(window), with_marker(names));
    QCOMPARE(OrvaneProbe::xml_files(window).size(), long_list);
    // Text, stored path and the window's own file list are filled for the same rows, so each row
    // is checked across all three; a slice put in twice or out of order would break the match.
    for (int row = 0; row < long_list; ++row) {
        const QString path = file_list(window)->item(row)->data(Qt::UserRole).toString();
        QCOMPARE(path, OrvaneProbe::xml_files(window)[row]);
        QCOMPARE(QFileInfo(path).fileName(), names[row]);
    }
    QCOMPARE(steps(window), QStringLiteral("CCAI"));
    QCOMPARE(answers.messages.size(), 0);
}

// What the user's next step does when it comes while the list is still being filled (the
// window serves timers between the slices of its fill).
void CatalogueWindowTest::acts_between_slices_of_a_fill_data() {
    QTest::addColumn<QString>("act");
    QTest::newRow("an item selected") << "select";
    QTest::newRow("a new source chosen") << "new source";
    QTest::newRow("a new load") << "new load";
    QTest::newRow("a new load that fails") << "failing load";
}

void CatalogueWindowTest::acts_between_slices_of_a_fill() {
    QFETCH(QString, act);
    Tree tree;
    const QStringList names = add_long_list(tree);
    tree.add_all({"other/a.xml", "other/b.xml"});
    if (act == "failing load") {
        tree.add_unopenable_folder(QStringLiteral("other/deep"));
    }
    const QString other = tree.path(QStringLiteral("other"));
    Orvane window;
    ModalAnswerer answers;
    adopt(window, tree.path(QStringLiteral("long")));

    // The first tick that finds items in the list comes between two slices.
    int count_then = -1;
    // Declared after the window and the variables its handler refers to, so the timer is destroyed
    // before them.
    QTimer between;
    QObject::connect(&between, &QTimer::timeout, [&] {
        // The timer also ticks while the worker is still loading and the list is empty; those
        // ticks are passed over.
        if (file_list(window)->count() == 0) {
            return;
        }
        // Stopped before acting, because a new load serves timers too and would otherwise run this
        // handler again inside itself.
        between.stop();
        count_then = file_list(window)->count();
        if (act == "select") {
            file_list(window)->setCurrentRow(1);
        } else if (act == "new source") {
            window.process_folder(other);
        } else {
            // Sets the folder without clearing the list, so the second load starts on top of a
            // half-filled one and has to deal with those rows itself.
            OrvaneProbe::set_selected_folder(window, other);
            window.load_xml_files();
        }
    });
    // An interval of 0 fires whenever the event loop has handled its pending events, which gives a
    // tick between slices.
    between.start(0);
    load_button(window)->click();
    // Proves that the act really came in the middle: -1 means that it never ran, 4500 that the
    // list was already full.
    QVERIFY2(count_then > 0 && count_then < long_list, qPrintable(QString::number(count_then)));

    if (act == "select") {
        // The fill goes on to its end after the selection, and finishing must neither drop the
        // selected row nor set the guide back to CCAI.
        QCOMPARE(texts(window), with_marker(names));
        QCOMPARE(OrvaneProbe::xml_files(window).size(), long_list);
        QCOMPARE(file_list(window)->currentRow(), 1);
        QVERIFY(view_button(window)->isEnabled());
        QCOMPARE(steps(window), QStringLiteral("CCCA"));
    } else if (act == "new source") {
        // The interrupted fill must add nothing to the emptied list. Step 3 is still active from
        // the interrupted load, as taking a new source resets only steps 1 and 2.
        QCOMPARE(file_list(window)->count(), 0);
        QVERIFY(OrvaneProbe::xml_files(window).isEmpty());
        QCOMPARE(OrvaneProbe::selected_folder(window), std::optional<QString>(other));
        QCOMPARE(steps(window), QStringLiteral("CAAI"));
    } else if (act == "new load") {
        // Only the two files of the new folder may remain, with none of the rows already put in or
        // still due from the long list.
        QCOMPARE(texts(window), with_marker({"a.xml", "b.xml"}));
        QCOMPARE(OrvaneProbe::xml_files(window).size(), 2);
        QCOMPARE(steps(window), QStringLiteral("CCAI"));
    } else {
        // The failed load leaves the list as it found it, and the earlier fill adds nothing.
        QCOMPARE(file_list(window)->count(), count_then);
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages.first().title, QStringLiteral("エラー"));
        return;
    }
    QCOMPARE(answers.messages.size(), 0);
}

// An item whose file the extraction wrote under another name than its archive gives has that
// name as its tooltip; the others have none.
void CatalogueWindowTest::tells_the_name_an_archive_gives_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("items");                    // "text | tooltip", in list order
    // Two spellings of one visible name: the first holds the composed character, the second the
    // base character and its combining mark as separate code points.
    const std::string nfc = "b_\xe3\x81\x8c.xml";              // b_が.xml
    const std::string nfd = "b_\xe3\x81\x8b\xe3\x82\x99.xml";  // the same, decomposed
    // The order of the entries matters: the composed name comes first and keeps its name, the
    // decomposed one comes later and gets the number.
    const std::string twins = build_zip({{nfc, "<a/>"}, {nfd, "<b/>"}});
    const QString tip = QStringLiteral("ZIPファイル内の名前: ");
    // Expected ahead of its twin in the list, because the space before "(2)" sorts before the dot
    // of ".xml".
    const QString numbered = QStringLiteral("b_が (2).xml") + marker;
    QTest::newRow("NFC twins, the later numbered")
        << QByteArray::fromStdString(twins)
        << QStringList{numbered + " | " + tip + QString::fromStdString(nfd),
                       "b_が.xml" + marker + " | "};
    // The tooltip gives the name as the inner archive holds it, without naming inner.zip. An item
    // that kept its name ends in " | " with nothing after it.
    QTest::newRow("in an archive inside the archive")
        << QByteArray::fromStdString(build_zip({{"inner.zip", twins}, {"top.xml", "<t/>"}}))
        << QStringList{numbered + " | " + tip + QString::fromStdString(nfd),
                       "b_が.xml" + marker + " | ", "top.xml" + marker + " | "};
#ifndef Q_OS_WIN  // where 100 kanji fit a name
    // A kanji takes 3 bytes in UTF-8, so 100 of them and ".xml" make 304 bytes, above the usual
    // limit of 255 for a name. 83 give 249 + 4 = 253, while 84 would give 256, hence the 83
    // expected below.
    const QString kanji100(100, QChar(0x7533));
    QTest::newRow("shortened for the system")
        << QByteArray::fromStdString(build_zip({{kanji100.toStdString() + ".xml", "<a/>"}}))
        << QStringList{QString(83, QChar(0x7533)) + ".xml" + marker + " | " + tip + kanji100 +
                       ".xml"};
#endif
}

void CatalogueWindowTest::tells_the_name_an_archive_gives() {
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, items);
    Tree tree;
    tree.add(QStringLiteral("download.zip"), archive);
    Orvane window;
    ModalAnswerer answers;
    window.process_zip_file(tree.path(QStringLiteral("download.zip")));
    load_button(window)->click();
    QStringList shown;
    for (int row = 0; row < file_list(window)->count(); ++row) {
        const QListWidgetItem* item = file_list(window)->item(row);
        shown << item->text() + " | " + item->toolTip();
    }
    // Called before the comparisons, since a failing one would return and leave the extracted
    // files behind. The texts and tooltips are already copied into "shown".
    window.cleanup_temp_files();
    QCOMPARE(answers.messages.size(), 0);
    QCOMPARE(shown, items);
}

// Supplies a main() with a full QApplication, which widgets need. The moc file has to be included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(CatalogueWindowTest)
#include "test_catalogue_window.moc"
