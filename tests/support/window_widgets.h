/*
 * Finds child widgets of a window by type and object name. Each named helper passes its fixed or
 * numbered name to `window_widget`, which ends the process instead of returning null, so callers
 * can use the result unchecked. The pointers stay owned by the window and must not outlive it.
 */
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>

#include "app/orvane.h"

// The window's widgets as a test finds them: by the object names the window gives them.
template <typename Widget>
Widget* window_widget(const Orvane& window, const QString& name) {
    // Matches only immediate children: moving a widget into a nested container makes this lookup
    // fail even if its name stays the same.
    auto* widget = window.findChild<Widget*>(name, Qt::FindDirectChildrenOnly);
    if (widget == nullptr) {
        // A widget of another class under this name also ends here, since the search matches type
        // and name together.
        qFatal("the window has no %s", qPrintable(name));
    }
    return widget;
}

inline QLabel* drag_overlay(const Orvane& window) {
    return window_widget<QLabel>(window, QStringLiteral("drag_overlay"));
}
inline QPushButton* folder_button(const Orvane& window) {
    return window_widget<QPushButton>(window, QStringLiteral("folder_button"));
}
inline QPushButton* zip_button(const Orvane& window) {
    return window_widget<QPushButton>(window, QStringLiteral("zip_button"));
}
inline QLabel* folder_label(const Orvane& window) {
    return window_widget<QLabel>(window, QStringLiteral("folder_label"));
}
inline QPushButton* load_button(const Orvane& window) {
    return window_widget<QPushButton>(window, QStringLiteral("load_button"));
}
inline QListWidget* file_list(const Orvane& window) {
    return window_widget<QListWidget>(window, QStringLiteral("file_list"));
}
inline QPushButton* view_button(const Orvane& window) {
    return window_widget<QPushButton>(window, QStringLiteral("view_button"));
}
// The numbered badge and the title of a step of the guide (1 to 4).
inline QLabel* step_number(const Orvane& window, int step) {
    // Step 2 looks up "step_number_2"; a step with no such label ends in qFatal.
    return window_widget<QLabel>(window, QStringLiteral("step_number_%1").arg(step));
}
inline QLabel* step_title(const Orvane& window, int step) {
    return window_widget<QLabel>(window, QStringLiteral("step_title_%1").arg(step));
}
