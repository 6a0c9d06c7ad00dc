/*
 * Supplies the program's Qt style sheets as strings; callers set them on the application, the
 * window or single labels. The fixed sheets are literals, while the step guide's two are put
 * together from colours picked by a StepState. No state is kept, so the functions can be called in
 * any order and as often as a step changes. What finally shows depends on Qt's cascade: a sheet
 * set on a widget itself beats the rules it inherits from a parent or the application, and within
 * one sheet the more specific or later rule wins.
 */
#include "app/theme.h"

namespace theme {

// The descendant selectors, such as QMessageBox QPushButton, limit the rules to widgets inside a
// message box, although the sheet is set application-wide.
QString application_sheet() {
    return QStringLiteral(
        "QMessageBox {\n"
        "    background-color: #ffffff;\n"
        "    color: #333333;\n"
        "}\n"
        "QMessageBox QLabel {\n"
        "    color: #333333;\n"
        "    font-size: 10pt;\n"
        "}\n"
        "QMessageBox QPushButton {\n"
        "    background-color: #4a9eff;\n"
        "    color: white;\n"
        "    border: none;\n"
        "    border-radius: 4px;\n"
        "    padding: 6px 20px;\n"
        "    font-size: 9pt;\n"
        "    font-weight: 500;\n"
        "    min-width: 80px;\n"
        "    min-height: 28px;\n"
        "}\n"
        "QMessageBox QPushButton:hover {\n"
        "    background-color: #5aafff;\n"
        "}\n"
        "QMessageBox QPushButton:pressed {\n"
        "    background-color: #357abd;\n"
        "}\n");
}

// The bare QWidget rule reaches every child widget too, so it sets the defaults that the later
// rules refine. #folder_label matches by object name and outranks the QLabel rule: that label gets
// 9pt and #64748b instead of 9.5pt and #475569. Renaming the object would silently lose this look.
QString window_sheet() {
    // Rule order matters here. A pressed button is usually hovered as well, and both rules weigh
    // the same, so pressed must come after hover to show. Likewise a selected list row keeps its
    // selection colours under the mouse because selected follows hover. The selected:!active rule
    // keeps those colours when the window loses focus.
    return QStringLiteral(
        "QWidget {\n"
        "    background-color: #ffffff;\n"
        "    color: #1e293b;\n"
        "    font-family: 'Segoe UI', 'Yu Gothic UI', sans-serif;\n"
        "}\n"
        "QPushButton {\n"
        "    background-color: #0284c7;\n"
        "    border: none;\n"
        "    border-radius: 8px;\n"
        "    color: white;\n"
        "    font-size: 9.5pt;\n"
        "    font-weight: 600;\n"
        "    padding: 6px 16px;\n"
        "    min-height: 34px;\n"
        "}\n"
        "QPushButton:hover {\n"
        "    background-color: #0369a1;\n"
        "}\n"
        "QPushButton:pressed {\n"
        "    background-color: #075985;\n"
        "}\n"
        "QPushButton:disabled {\n"
        "    background-color: #e2e8f0;\n"
        "    color: #94a3b8;\n"
        "}\n"
        "QLabel {\n"
        "    font-size: 9.5pt;\n"
        "    color: #475569;\n"
        "}\n"
        "QListWidget {\n"
        "    background-color: #f8fafc;\n"
        "    border: 1px solid #e2e8f0;\n"
        "    border-radius: 12px;\n"
        "    padding: 4px;\n"
        "    color: #1e293b;\n"
        "    font-size: 9pt;\n"
        "    outline: 0;\n"
        "}\n"
        "QListWidget::item {\n"
        "    background-color: transparent;\n"
        "    border: 1px solid transparent;\n"
        "    border-radius: 6px;\n"
        "    padding: 8px 12px;\n"
        "    margin-bottom: 2px;\n"
        "    color: #334155;\n"
        "}\n"
        "QListWidget::item:hover {\n"
        "    background-color: #f1f5f9;\n"
        "}\n"
        "QListWidget::item:selected {\n"
        "    background-color: #f0f9ff;\n"
        "    border: 2px solid #0284c7;\n"
        "    color: #0284c7;\n"
        "    font-weight: bold;\n"
        "}\n"
        "QListWidget::item:selected:!active {\n"
        "    background-color: #f0f9ff;\n"
        "    border: 2px solid #0284c7;\n"
        "    color: #0284c7;\n"
        "}\n"
        "#folder_label {\n"
        "    color: #64748b;\n"
        "    padding: 12px;\n"
        "    border: 1px solid #e2e8f0;\n"
        "    border-radius: 12px;\n"
        "    background-color: #f8fafc;\n"
        "    font-size: 9pt;\n"
        "}\n");
}

// Set on the label itself, so its QLabel rule overrides the window sheet's 9.5pt and #475569 for
// this label alone.
QString title_label_sheet() {
    return QStringLiteral(
        "QLabel {\n"
        "    font-size: 16pt;\n"
        "    font-weight: 800;\n"
        "    color: #0284c7;\n"
        "    padding: 0px;\n"
        "    margin-top: 5px;\n"
        "    margin-bottom: 5px;\n"
        "}\n");
}

QString description_label_sheet() {
    return QStringLiteral(
        "QLabel {\n"
        "    font-size: 9pt;\n"
        "    color: #64748b;\n"
        "    padding: 0px;\n"
        "    margin-bottom: 15px;\n"
        "}\n");
}

QString drag_drop_hint_sheet() {
    return QStringLiteral(
        "QLabel {\n"
        "    color: #0284c7;\n"
        "    padding: 2px 8px;\n"
        "    font-size: 8pt;\n"
        "    font-weight: 600;\n"
        "    background-color: #f0f9ff;\n"
        "    border-radius: 4px;\n"
        "}\n");
}

// With a badge 24px wide, the 32px left margin puts the note 8px to the right of a badge that
// starts at the same edge.
QString step1_note_sheet() {
    return QStringLiteral(
        "QLabel {\n"
        "    font-size: 8.2pt;\n"
        "    color: #64748b;\n"
        "    margin-left: 32px;\n"
        "    margin-top: -2px;\n"
        "    margin-bottom: 2px;\n"
        "}\n");
}

QString print_info_label_sheet() {
    return QStringLiteral(
        "QLabel {\n"
        "    font-size: 8.5pt;\n"
        "    color: #94a3b8;\n"
        "    padding: 0px;\n"
        "    margin-top: 5px;\n"
        "}\n");
}

// The alpha of 220 out of 255 makes the white about 86% opaque, so what lies beneath still shows
// faintly.
QString drag_overlay_sheet() {
    return QStringLiteral(
        "QLabel {\n"
        "    background-color: rgba(255, 255, 255, 220);\n"
        "    color: #0284c7;\n"
        "    font-size: 14pt;\n"
        "    font-weight: 700;\n"
        "    border: none;\n"
        "}\n");
}

namespace {

// The three badge looks differ only in colours and in the ring of the Active look.
QString badge_sheet(const char* color, const char* background, const char* border) {
    // Built in three pieces so that arg() sees only the text holding its placeholders, and the
    // border line can be left out.
    QString sheet = QStringLiteral(
        "QLabel {\n"
        "    font-size: 11pt;\n"
        "    font-weight: 800;\n");
    sheet += QStringLiteral("    color: %1;\n    background-color: %2;\n")
                 .arg(QLatin1String(color), QLatin1String(background));
    // A null border means no ring; formatting it regardless would leave a border declaration
    // without a value.
    if (border != nullptr) {
        sheet += QStringLiteral("    border: %1;\n").arg(QLatin1String(border));
    }
    // Minimum and maximum are equal, which fixes the size whatever the digit; a radius of 12px,
    // half of 24px, rounds a borderless badge into a disc.
    sheet += QStringLiteral(
        "    border-radius: 12px;\n"
        "    min-width: 24px;\n"
        "    max-width: 24px;\n"
        "    min-height: 24px;\n"
        "    max-height: 24px;\n"
        "}\n");
    return sheet;
}

// Weight and colour are all that separates the title looks; the size stays the same, 10.5pt.
QString title_sheet(const char* weight, const char* color) {
    return QStringLiteral(
               "QLabel {\n"
               "    font-size: 10.5pt;\n"
               "    font-weight: %1;\n"
               "    color: %2;\n"
               "}\n")
        .arg(QLatin1String(weight), QLatin1String(color));
}

}  // namespace

QString step_badge_sheet(StepState state) {
    // No default case, so a compiler that checks enum switches can point out a state added later.
    switch (state) {
    case StepState::Completed: return badge_sheet("#ffffff", "#0284c7", nullptr);
    case StepState::Active: return badge_sheet("#0284c7", "#f0f9ff", "2px solid #0284c7");
    case StepState::Inactive: break;
    }
    // Inactive leaves the switch and lands here, which also gives every path a return value.
    return badge_sheet("#94a3b8", "#f1f5f9", nullptr);
}

// Completed and Inactive share weight 700 and differ only in colour; Active stands out with 800
// and a dark text colour.
QString step_title_sheet(StepState state) {
    switch (state) {
    case StepState::Completed: return title_sheet("700", "#0284c7");
    case StepState::Active: return title_sheet("800", "#1e293b");
    case StepState::Inactive: break;
    }
    return title_sheet("700", "#94a3b8");
}

}  // namespace theme
