/*
 * Both directions use UTF-8; invalid bytes decode to replacement characters, not an error.
 */
#include "platform/native_path.h"

QByteArray encode_native_path(const QString& path) {
    return path.toUtf8();
}

QString decode_native_path(QByteArrayView bytes) {
    return QString::fromUtf8(bytes);
}
