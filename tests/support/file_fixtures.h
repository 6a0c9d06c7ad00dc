#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/native_path.h"
#include "platform/system.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"

// Fixtures on the file system that Qt's file classes do not make.

// Sets the permission bits of `path` to exactly `permissions`; false when the system refuses.
inline bool set_permissions(const std::filesystem::path& path, std::filesystem::perms permissions) {
    std::error_code error;
    std::filesystem::permissions(path, permissions, std::filesystem::perm_options::replace, error);
    return !error;
}

using platform::test_support::make_symbolic_link;

// Skips the case where taking rights away (platform::test_support::NoAccess) keeps nothing
// from this process: the superuser of a POSIX system may use every file; Wine enforces no
// access lists.
#ifdef Q_OS_WIN
#define QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN() QSKIP_UNDER_WINE(WINE_ACCESS_LISTS)
#else
#define QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN()             \
    do {                                               \
        if (platform::running_as_administrator()) {    \
            QSKIP("the superuser may use every file"); \
        }                                              \
    } while (false)
#endif

// A toolkit path as the platform takes it: the system's separators, its bytes.
inline std::string native_path(const QString& path) {
    return encode_native_path(QDir::toNativeSeparators(path)).toStdString();
}

// An empty file at `path`, its folders made first.
inline void write_empty_file(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}
