#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <filesystem>
#include <string_view>

// Native paths travel through the core as bytes: the system's own on POSIX systems, UTF-8 on
// Windows, whose system takes UTF-16 and whose ANSI code page could not name every file.
// These convert between those bytes and the toolkit's paths.
QByteArray encode_native_path(const QString& path);
QString decode_native_path(QByteArrayView bytes);

// A native path for the C++ library's file-system functions (export's copies). Given as char,
// libstdc++ reads it in the ANSI code page on Windows, which would garble UTF-8; given as
// char8_t it is taken as UTF-8 there and as the bytes they are on POSIX systems.
inline std::filesystem::path filesystem_path(std::string_view path) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}
