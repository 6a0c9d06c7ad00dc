#include "platform/temp_dir.h"

#include <QDir>

#include "platform/native_path.h"

std::optional<std::string> system_temp_dir(std::string& error) {
    // Qt gives an empty path when the directory named by TMPDIR does not exist.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty()) {
        error = missing_temp_dir;
        return std::nullopt;
    }
    return encode_native_path(temp).toStdString();
}
