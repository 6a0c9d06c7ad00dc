#pragma once

#include <QApplication>
#include <QWidget>

#include "app/orvane.h"

// The window the real start-up created, for a test that runs it; null before it exists.
inline Orvane* find_main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Orvane*>(widget)) {
            return window;
        }
    }
    return nullptr;
}
