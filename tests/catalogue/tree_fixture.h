#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_path.h"
#include "platform/system.h"
#include "tests/support/file_fixtures.h"
#include "platform/files.h"
#include "platform/test_support.h"

// A directory tree in a fresh temporary folder, built from short descriptions:
// "a/b.xml" a file, "a/sub/" a folder, "a/l.xml->b.xml" a symbolic link (target as written).
class Tree {
public:
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() {
#ifndef Q_OS_WIN
        for (const auto& chain : too_long_chains_) {
            remove_chain(chain);
        }
#endif
    }

    QString root() const {
        return directory_.path();
    }
    QString path(const QString& relative) const {
        return relative.isEmpty() ? root() : root() + QLatin1Char('/') + relative;
    }
    // In the system's notation, as the walk gives its paths.
    std::string native(const QString& relative) const {
        return encode_native_path(QDir::toNativeSeparators(path(relative))).toStdString();
    }

    void add(const QString& entry, const QByteArray& content = "x") {
        const qsizetype arrow = entry.indexOf(QStringLiteral("->"));
        if (arrow >= 0) {
            const QString link = path(entry.left(arrow));
            QDir().mkpath(QFileInfo(link).path());
            QVERIFY(make_symbolic_link(encode_native_path(entry.mid(arrow + 2)).constData(),
                                       encode_native_path(link).constData()));
        } else if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path(entry)));
        } else {
            QDir().mkpath(QFileInfo(path(entry)).path());
            QFile file(path(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
    }

    void add_all(const QStringList& entries) {
        for (const auto& entry : entries) {
            add(entry);
        }
    }

    // A folder below `relative` that the walk cannot open, though it may: nested folders whose
    // full path grows past what the system accepts in one path (each name 255 bytes), built
    // relative to each parent, which the system does accept. Windows accepts long paths of
    // 32767 UTF-16 units, which the walk takes; there the folder is one that another program
    // holds open without sharing.
    void add_unopenable_folder(const QString& relative) {
        add(relative + QLatin1Char('/'));
#ifdef Q_OS_WIN
        add(relative + QStringLiteral("/held/"));
        holds_.push_back(
            std::make_unique<platform::test_support::ExclusiveHold>(native(relative + "/held")));
        QVERIFY(holds_.back()->held());
#else
        auto directory = platform::OpenDirectory::open(native(relative));
        QVERIFY(directory);
        const std::string name(255, 'n');
        too_long_chains_.append(relative);
        for (int level = 0; level < chain_levels; ++level) {
            QVERIFY(directory->make_subdirectory(name));
            directory = directory->open_subdirectory(name);
            QVERIFY(directory);
        }
#endif
    }

    // The system's description of why the walk cannot open that folder.
    static std::string unopenable_reason() {
#ifdef Q_OS_WIN
        return platform::test_support::ExclusiveHold::refusal();
#else
        return std::strerror(ENAMETOOLONG);
#endif
    }

private:
#ifndef Q_OS_WIN
    static constexpr int chain_levels = 20;

    // The folder removal of QTemporaryDir goes by full paths, which fail here.
    void remove_chain(const QString& relative) const {
        const std::string name(255, 'n');
        for (int depth = chain_levels; depth > 0; --depth) {
            auto directory = platform::OpenDirectory::open(native(relative));
            for (int level = 1; level < depth && directory; ++level) {
                directory = directory->open_subdirectory(name);
            }
            if (directory) {
                static_cast<void>(directory->remove_subdirectory(name));
            }
        }
    }
#endif

    QTemporaryDir directory_;
#ifdef Q_OS_WIN
    // Given up before the folder goes.
    std::vector<std::unique_ptr<platform::test_support::ExclusiveHold>> holds_;
#else
    QStringList too_long_chains_;
#endif
};
