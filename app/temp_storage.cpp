/*
 * Deletes what a run wrote to temporary storage: the generated HTML files first, then the
 * extraction directory.
 */
#include <QFile>

#include "app/orvane.h"
#include "platform/files.h"
#include "platform/native_path.h"

void Orvane::cleanup_temp_files() {
    if (!temp_extract_dir) {
        return;
    }
    const std::string path = encode_native_path(*temp_extract_dir).toStdString();
    if (!platform::entry_exists(path)) {
        return;
    }
    platform::remove_tree(path, platform::OnFailure::Stop);
    // The recorded names go together with the directory they belong to.
    temp_extract_dir.reset();
    archived_names.clear();
}

void Orvane::cleanup_all_temp_files() {
    // as_const keeps the loop from detaching a shared Qt container.
    for (const QString& path : std::as_const(temp_html_files)) {
        if (platform::entry_exists(encode_native_path(path).toStdString())) {
            QFile::remove(path);
        }
    }
    cleanup_temp_files();
}
