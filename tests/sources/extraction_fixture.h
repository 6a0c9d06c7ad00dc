#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

// Every entry below `root`, relative to it and sorted; directories end with "/" and
// symbolic links with "@" (extraction must never make one).
inline QStringList tree_of(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            entry += QLatin1Char('@');
        } else if (info.isDir()) {
            entry += QLatin1Char('/');
        }
        entries << entry;
    }
    entries.sort();
    return entries;
}

inline QByteArray content_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
