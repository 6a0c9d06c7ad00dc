// The window as a user meets it right after start, and the step guide's looks.
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "app/orvane.h"
#include "app/orvane_test_access.h"
#include "tests/support/window_widgets.h"
#include "app/theme.h"

namespace {

// The match is exact and the first hit wins; nullptr means that no label has the text. The step-1
// note is shortened once the window is laid out, so tests that look it up by its full sentence do
// so on a window not yet shown.
QLabel* label_with_text(const Orvane& window, const QString& text) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

struct StepLooks {
    StepState step1, step2, step3, step4;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

    static void verify_steps(const Orvane& window, const StepLooks& expected) {
        const StepState states[] = {expected.step1, expected.step2, expected.step3, expected.step4};
        // Steps count from 1 and the array from 0. A state is recognised by its two style sheets,
        // on the badge and on the title. A failing QCOMPARE leaves this helper, not the calling
        // test, which goes on but is reported as failed.
        for (int step = 1; step <= 4; ++step) {
            QCOMPARE(step_number(window, step)->styleSheet(),
                     theme::step_badge_sheet(states[step - 1]));
            QCOMPARE(step_title(window, step)->styleSheet(),
                     theme::step_title_sheet(states[step - 1]));
        }
    }

private slots:
    void shows_title_texts_and_buttons_at_start() {
        Orvane window;
        QCOMPARE(window.windowTitle(), QStringLiteral("オルヴァン"));
        QCOMPARE(folder_button(window)->text(), QStringLiteral("フォルダを選択"));
        QCOMPARE(zip_button(window)->text(), QStringLiteral("ZIPファイルを選択"));
        QCOMPARE(load_button(window)->text(), QStringLiteral("XMLファイルを読み込む"));
        QCOMPARE(view_button(window)->text(), QStringLiteral("選択したXMLファイルを表示"));
        QCOMPARE(folder_label(window)->text(),
                 QStringLiteral("ZIP またはフォルダを選択してください"));
        QCOMPARE(folder_label(window)->objectName(), QStringLiteral("folder_label"));
        QVERIFY(folder_label(window)->wordWrap());
        QCOMPARE(folder_label(window)->maximumHeight(), 60);
        QVERIFY(folder_button(window)->isEnabled());
        QVERIFY(zip_button(window)->isEnabled());
        // Loading and viewing need something chosen first, so these two start disabled while both
        // ways of choosing are open.
        QVERIFY(!load_button(window)->isEnabled());
        QVERIFY(!view_button(window)->isEnabled());
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            QCOMPARE(button->minimumHeight(), 34);
        }
        QCOMPARE(file_list(window)->count(), 0);
        QCOMPARE(file_list(window)->height(), 155);
        QCOMPARE(file_list(window)->selectionMode(), QAbstractItemView::SingleSelection);
        // The two optionals must hold no value at all; an empty string in them would fail here.
        QVERIFY(!OrvaneProbe::selected_folder(window).has_value());
        QVERIFY(!OrvaneProbe::temp_extract_dir(window).has_value());
        QVERIFY(OrvaneProbe::xml_files(window).isEmpty());
        QVERIFY(OrvaneProbe::temp_html_files(window).isEmpty());
        QVERIFY(!OrvaneProbe::is_dragging(window));
        QVERIFY(window.acceptDrops());
    }

    // Each row finds its label by its complete text, so a changed wording in the window has to be
    // changed here too.
    void shows_every_label_with_its_alignment_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("heading") << QStringLiteral("オルヴァン") << true << false;
        QTest::newRow("tagline")
            << QStringLiteral("公文書XMLを「読めない」から「見える」へ。スマートにプレビュー")
            << true << false;
        QTest::newRow("hint chip") << QStringLiteral("ドラッグ&ドロップ対応") << false << false;
        QTest::newRow("step-1 note")
            << QStringLiteral(
                   "XMLファイルとスタイルシート（XSL）の入ったZIPまたはフォルダを選択してください")
            << false << false;
        QTest::newRow("print note")
            << QStringLiteral("印刷・PDF保存は、プレビュー画面下部のボタンをご利用ください") << true
            << false;
        QTest::newRow("badge 1") << QStringLiteral("1") << true << false;
        QTest::newRow("badge 4") << QStringLiteral("4") << true << false;
        QTest::newRow("step 1 title") << QStringLiteral("ファイルを選択") << false << false;
        QTest::newRow("step 3 title") << QStringLiteral("表示するファイルを選択") << false << false;
        QTest::newRow("step 4 title")
            << QStringLiteral("XMLファイルをプレビュー") << false << false;
        QTest::newRow("overlay") << QStringLiteral("ここにドロップして読み込み") << true << false;
    }
    void shows_every_label_with_its_alignment() {
        QFETCH(QString, text);
        QFETCH(bool, centred);
        QFETCH(bool, wraps);
        Orvane window;
        QLabel* label = label_with_text(window, text);
        QVERIFY2(label != nullptr, qPrintable(text));
        // Compared for equality, not by testing a flag: a label centred in one direction alone
        // counts as not centred.
        QCOMPARE(label->alignment() == Qt::AlignCenter, centred);
        QCOMPARE(label->wordWrap(), wraps);
    }

    // At the window's width the note does not fit: it stays one line, cut with "…" where the
    // label ends, and its tool tip holds the whole sentence.
    void step1_note_is_cut_on_one_line_with_the_whole_text_in_its_tooltip() {
        const QString note = QStringLiteral(
            "XMLファイルとスタイルシート（XSL）の入ったZIPまたはフォルダを選択してください");
        Orvane window;
        window.show();
        // How much of the note fits depends on the label's final width, so the window must be laid
        // out before anything is measured.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel* label = nullptr;
        for (QLabel* candidate : window.findChildren<QLabel*>()) {
            // Searched by tool tip, because the label's own text is cut and no longer equals the
            // note.
            if (!candidate->toolTip().isEmpty()) {
                QCOMPARE(label, nullptr);  // the only tool tip of the window
                label = candidate;
            }
        }
        QVERIFY(label != nullptr);
        QCOMPARE(label->toolTip(), note);
        QCOMPARE(label->styleSheet(), theme::step1_note_sheet());
        QVERIFY(!label->wordWrap());
        const QString shown = label->text();
        // The character is the "…" itself. Asking for more than ten characters rules out a label
        // cut down to almost nothing.
        QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() > 10, qPrintable(shown));
        // With the "…" taken off, what is left must be an unchanged beginning of the note.
        QVERIFY(note.startsWith(shown.chopped(1)));
        const QFontMetrics metrics = label->fontMetrics();
        // The two widths belong together: the cut text fits and the whole note does not, so the
        // cut was really needed.
        QVERIFY(metrics.horizontalAdvance(shown) <= label->contentsRect().width());
        QVERIFY(metrics.horizontalAdvance(note) > label->contentsRect().width());
        // A label lower than two text lines cannot have broken the note onto a second one.
        QVERIFY(label->height() < 2 * metrics.height());
        // A label's geometry is in its parent's coordinates, so this holds as long as the note and
        // the folder button share a parent. The note then ends 20 pixels before that parent's
        // right edge.
        QCOMPARE(label->geometry().right(),
                 folder_button(window)->parentWidget()->contentsRect().right() - 20);
        QCOMPARE(window.size(), QSize(450, 680));
    }

    void takes_the_icon_from_the_working_directory() {
        QTemporaryDir directory;
        const QString previous = QDir::currentPath();
        // The resource path is built from the working directory, so an empty temporary one gives a
        // window without an icon until the file is copied in.
        QDir::setCurrent(directory.path());
        const QString expected =
            QDir::toNativeSeparators(directory.path() + QStringLiteral("/orvane2.ico"));
        QCOMPARE(Orvane::get_resource_path(QStringLiteral("orvane2.ico")), expected);
        {
            Orvane without_icon;  // a missing icon is silent
            QVERIFY(without_icon.windowIcon().availableSizes().isEmpty());
        }
        QVERIFY(QFile::copy(QStringLiteral(ORVANE_SOURCE_DIR "/resources/orvane2.ico"), expected));
        // Created after the copy, since the window above was built while the file was still
        // absent.
        Orvane with_icon;
        const QList<QSize> sizes = with_icon.windowIcon().availableSizes();
        // Set back as soon as the sizes are read and before they are checked: a failing check
        // returns, and the temporary directory is deleted with the test's locals.
        QDir::setCurrent(previous);
        // The four sizes must be there side by side, so an icon loaded with just one of its images
        // fails.
        for (const int side : {16, 32, 48, 256}) {
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
        }
    }

    void has_fixed_size_and_position() {
        Orvane window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(450, 680));
        QCOMPARE(window.minimumSize(), QSize(450, 680));
        QCOMPARE(window.maximumSize(), QSize(450, 680));
        // geometry() leaves out the title bar and borders, so this is the client area's corner.
        // The area ends at 200 + 680 = 880, so the screen needs at least that much free height; on
        // a lower one the window is moved up, as the placement tests show.
        QCOMPARE(window.geometry().topLeft(), QPoint(200, 200));
        // Minimum and maximum are equal, so a request for 800 × 900 is cut back to 450 × 680.
        window.resize(800, 900);
        QCOMPARE(window.size(), QSize(450, 680));
    }

    void overlay_is_hidden_and_lies_beneath_the_other_children() {
        Orvane window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // isHidden() tells an overlay hidden on purpose from one that is merely not visible
        // because its parent is not shown yet.
        QVERIFY(drag_overlay(window)->isHidden());
        QCOMPARE(drag_overlay(window)->parentWidget(), &window);
        // Qt stacks sibling widgets in the order of the children list, so index 0 is the bottom.
        QCOMPARE(window.children().indexOf(drag_overlay(window)), 0);
        QCOMPARE(drag_overlay(window)->size(), QSize(450, 680));
    }

    void sets_every_sheet_on_its_widget() {
        Orvane window;
        QCOMPARE(window.styleSheet(), theme::window_sheet());
        QCOMPARE(OrvaneProbe::normal_stylesheet(window), theme::window_sheet());
        // Pairs a label's text with the sheet it must carry. The table is used twice: to check
        // these labels, and below to decide which widgets may have a sheet at all. A newly styled
        // label needs an entry here.
        const QList<QPair<QString, QString>> own_sheets = {
            {QStringLiteral("オルヴァン"), theme::title_label_sheet()},
            {QStringLiteral("公文書XMLを「読めない」から「見える」へ。スマートにプレビュー"),
             theme::description_label_sheet()},
            {QStringLiteral("ドラッグ&ドロップ対応"), theme::drag_drop_hint_sheet()},
            {QStringLiteral(
                 "XMLファイルとスタイルシート（XSL）の入ったZIPまたはフォルダを選択してください"),
             theme::step1_note_sheet()},
            {QStringLiteral("印刷・PDF保存は、プレビュー画面下部のボタンをご利用ください"),
             theme::print_info_label_sheet()},
            {QStringLiteral("ここにドロップして読み込み"), theme::drag_overlay_sheet()},
        };
        for (const auto& [text, sheet] : own_sheets) {
            QCOMPARE(label_with_text(window, text)->styleSheet(), sheet);
        }
        // Nothing else carries a sheet of its own: the look stands in one place.
        for (QWidget* child : window.findChildren<QWidget*>()) {
            // An empty sheet means that the widget is styled by the window's sheet alone.
            if (child->styleSheet().isEmpty()) {
                continue;
            }
            bool step_label = false;
            for (int step = 1; step <= 4; ++step) {
                // Badges and titles are let through whatever their sheet says; verify_steps()
                // compares those with the theme.
                step_label = step_label || child == step_number(window, step) ||
                             child == step_title(window, step);
            }
            const auto* label = qobject_cast<QLabel*>(child);
            const bool own =
                label != nullptr &&
                std::any_of(own_sheets.begin(), own_sheets.end(),
                            [&](const auto& entry) { return entry.first == label->text(); });
            // Any other styled widget, such as a button or the list, ends here, and the message
            // names its class.
            QVERIFY2(step_label || own, qPrintable(child->metaObject()->className()));
        }
    }

    void sheets_carry_the_values_the_theme_fixes_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("declaration");
        QTest::newRow("step-1 note's negative top margin")
            << theme::step1_note_sheet() << QStringLiteral("margin-top: -2px;");
        QTest::newRow("overlay alpha")
            << theme::drag_overlay_sheet()
            << QStringLiteral("background-color: rgba(255, 255, 255, 220);");
        QTest::newRow("message box min width")
            << theme::application_sheet() << QStringLiteral("min-width: 80px;");
        QTest::newRow("font family")
            << theme::window_sheet()
            << QStringLiteral("font-family: 'Segoe UI', 'Yu Gothic UI', sans-serif;");
        // Pins the rule for a selected entry while the window is not the active one.
        QTest::newRow("selected item inactive")
            << theme::window_sheet() << QStringLiteral("QListWidget::item:selected:!active {");
        QTest::newRow("active ring") << theme::step_badge_sheet(StepState::Active)
                                     << QStringLiteral("border: 2px solid #0284c7;");
    }
    void sheets_carry_the_values_the_theme_fixes() {
        QFETCH(QString, sheet);
        QFETCH(QString, declaration);
        // A plain text search, so spacing and the final semicolon count: "min-width:80px" would
        // not be found.
        QVERIFY2(sheet.contains(declaration), qPrintable(declaration));
    }

    void only_the_active_badge_has_a_border() {
        // The colon matters: "border-radius:" does not contain "border:", so rounded corners are
        // still allowed.
        QVERIFY(!theme::step_badge_sheet(StepState::Completed).contains(QStringLiteral("border:")));
        QVERIFY(!theme::step_badge_sheet(StepState::Inactive).contains(QStringLiteral("border:")));
    }

    void starts_with_step_one_active() {
        Orvane window;
        verify_steps(window, {StepState::Active, StepState::Inactive, StepState::Inactive,
                              StepState::Inactive});
    }

    void update_step_status_ignores_unknown_steps_data() {
        // 0 and 5 lie directly outside the valid range of 1 to 4, and -1 covers negative numbers.
        QTest::addColumn<int>("step");
        QTest::newRow("zero") << 0;
        QTest::newRow("five") << 5;
        QTest::newRow("negative") << -1;
    }
    void update_step_status_ignores_unknown_steps() {
        QFETCH(int, step);
        Orvane window;
        // Completed differs from the four starting states, so a change made to any step by mistake
        // would be seen.
        window._update_step_status(step, StepState::Completed);
        verify_steps(window, {StepState::Active, StepState::Inactive, StepState::Inactive,
                              StepState::Inactive});
    }

    void update_step_status_changes_one_step_only() {
        Orvane window;
        // Remembered to show that a step's look and a button's enabled state are separate: the
        // call must not touch the button.
        const bool load_enabled = load_button(window)->isEnabled();
        window._update_step_status(3, StepState::Completed);
        verify_steps(window, {StepState::Active, StepState::Inactive, StepState::Completed,
                              StepState::Inactive});
        // Repeating the call must change nothing, so setting a state twice does not move the guide
        // on.
        window._update_step_status(3, StepState::Completed);
        verify_steps(window, {StepState::Active, StepState::Inactive, StepState::Completed,
                              StepState::Inactive});
        QCOMPARE(load_button(window)->isEnabled(), load_enabled);
    }

    void paints_the_theme_colours() {
        Orvane window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        const auto colour_inside = [&](QWidget* widget) {
            // Despite its name the point lies 6 pixels from the left edge at half height, away
            // from the corners and the centred text. The image counts device pixels, so at a ratio
            // of 2 the window point (26, 100) is read at (52, 200).
            const QPoint centre = widget->mapTo(&window, QPoint(6, widget->height() / 2));
            return image.pixelColor(centre * image.devicePixelRatio()).name();
        };
        QCOMPARE(colour_inside(folder_button(window)), QStringLiteral("#0284c7"));
        // Disabled at start, these two share the grey that tells them from the enabled folder
        // button.
        QCOMPARE(colour_inside(load_button(window)), QStringLiteral("#e2e8f0"));
        QCOMPARE(colour_inside(view_button(window)), QStringLiteral("#e2e8f0"));
        QCOMPARE(colour_inside(file_list(window)), QStringLiteral("#f8fafc"));

        // The heading's glyphs are painted in the accent colour.
        QLabel* title = label_with_text(window, QStringLiteral("オルヴァン"));
        // The label's rectangle in image pixels, scaled by the same ratio as the single points
        // above.
        const QRect area(title->mapTo(&window, QPoint(0, 0)) * image.devicePixelRatio(),
                         title->size() * image.devicePixelRatio());
        int accent_pixels = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // The comparison adds 1 or 0. Blended pixels at the edges of the glyphs have other
                // colours and are not counted.
                accent_pixels += image.pixelColor(x, y).name() == QStringLiteral("#0284c7");
            }
        }
        // A low threshold instead of an exact count, since the number of fully coloured pixels
        // varies with the font.
        QVERIFY2(accent_pixels > 20, qPrintable(QString::number(accent_pixels)));
    }
};

QTEST_MAIN(WindowTest)
#include "test_window.moc"
