#include "sources/drop_target.h"

#include <QFileInfo>

#include "base/paths.h"

DropTarget classify_drop_path(const QString& local_path) {
    if (local_path.isEmpty()) {
        return DropTarget::Refused;
    }
    const QFileInfo info(local_path);
    if (info.isDir()) {
        return DropTarget::Folder;
    }
    // isFile() holds for regular files only: pipes and devices are refused.
    if (info.isFile() && has_suffix(info.fileName().toStdString(), ".zip")) {
        return DropTarget::Archive;
    }
    return DropTarget::Refused;
}
