/*
 * Tells whether Qt WebEngine Widgets is installed by building the platform's file name for the
 * library and looking for it in each directory of the loader's search list. Nothing is loaded.
 */
#include "app/availability.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace {

QString library_file_name(const QString& name, int major) {
#if defined(Q_OS_WIN)
    Q_UNUSED(major);
    return name + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
    Q_UNUSED(major);
    // Qt's frameworks drop the major version: Qt6WebEngineWidgets is QtWebEngineWidgets.framework.
    return QStringLiteral("Qt") + name.mid(3) + QStringLiteral(".framework");
#else
    // Qt6WebEngineWidgets with major 6 gives libQt6WebEngineWidgets.so.6.
    return QStringLiteral("lib") + name + QStringLiteral(".so.") + QString::number(major);
#endif
}

}  // namespace

bool shared_library_present(const QString& name, int major, const QStringList& directories) {
    const QString file = library_file_name(name, major);
    for (const QString& directory : directories) {
        const QFileInfo candidate(QDir(directory).filePath(file));
        // An empty entry would make QDir search the working directory. A macOS framework is a
        // directory, which isFile() rejects, hence isBundle().
        if (!directory.isEmpty() && (candidate.isFile() || candidate.isBundle())) {
            return true;
        }
    }
    return false;
}

QStringList library_directories() {
    QStringList directories{QLibraryInfo::path(QLibraryInfo::LibrariesPath)};
#if defined(Q_OS_WIN)
    const char* search_variable = "PATH";
#else
    const char* search_variable = "LD_LIBRARY_PATH";
#endif
    // An unset variable reads as empty and adds no entry.
    directories += qEnvironmentVariable(search_variable).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    return directories;
}

bool webengine_available() {
    // Searched on the first call only; later calls return the kept answer.
    static const bool available =
        shared_library_present(QStringLiteral("Qt6WebEngineWidgets"), 6, library_directories());
    return available;
}
