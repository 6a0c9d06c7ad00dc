#include "platform/temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include "platform/native_path.h"

Result<std::string> system_temp_dir() {
    // Qt gives an empty path when the directory named by TMPDIR does not exist, and on Windows
    // the path the system names whether it exists or not.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty() || !QFileInfo::exists(temp)) {
        return Failure{std::string(missing_temp_dir)};
    }
    return encode_native_path(temp).toStdString();
}
