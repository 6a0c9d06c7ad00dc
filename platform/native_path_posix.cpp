/*
 * Both directions go through QFile, so they match Qt's own file-name encoding.
 */
#include "platform/native_path.h"

#include <QFile>

QByteArray encode_native_path(const QString& path) {
    return QFile::encodeName(path);
}

QString decode_native_path(QByteArrayView bytes) {
    return QFile::decodeName(bytes.toByteArray());
}
