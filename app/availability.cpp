#include "app/availability.h"

#include <QLibrary>

bool webengine_available() {
    static const bool available = [] {
        QLibrary library(QStringLiteral("Qt6WebEngineWidgets"), 6);
        return library.load();
    }();
    return available;
}
