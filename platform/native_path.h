#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Native paths travel through the core as bytes: the system's own on POSIX systems, UTF-8 on
// Windows, whose system takes UTF-16 and whose ANSI code page could not name every file.
// These convert between those bytes and the toolkit's paths.
QByteArray encode_native_path(const QString& path);
QString decode_native_path(QByteArrayView bytes);
