#include <QFile>

#include "app/orvane.h"
#include "sources/extraction_dir.h"

void Orvane::cleanup_temp_files() {
    if (!temp_extract_dir) {
        return;
    }
    const std::string path = QFile::encodeName(*temp_extract_dir).toStdString();
    if (!entry_exists(path)) {
        return;
    }
    remove_tree_stopping_at_first_error(path);
    temp_extract_dir.reset();
}

void Orvane::cleanup_all_temp_files() {
    for (const QString& path : std::as_const(temp_html_files)) {
        if (entry_exists(QFile::encodeName(path).toStdString())) {
            QFile::remove(path);
        }
    }
    cleanup_temp_files();
}
