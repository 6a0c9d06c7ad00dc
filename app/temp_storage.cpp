#include <QFile>

#include "app/orvane.h"
#include "platform/native_path.h"
#include "sources/extraction_dir.h"

void Orvane::cleanup_temp_files() {
    if (!temp_extract_dir) {
        return;
    }
    const std::string path = encode_native_path(*temp_extract_dir).toStdString();
    if (!entry_exists(path)) {
        return;
    }
    remove_tree_stopping_at_first_error(path);
    temp_extract_dir.reset();
    archived_names.clear();
}

void Orvane::cleanup_all_temp_files() {
    for (const QString& path : std::as_const(temp_html_files)) {
        if (entry_exists(encode_native_path(path).toStdString())) {
            QFile::remove(path);
        }
    }
    cleanup_temp_files();
}
