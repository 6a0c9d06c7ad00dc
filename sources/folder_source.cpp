/*
 * Passes a folder, chosen in a dialog or given by a caller, on as the source.
 */
#include <QFileDialog>

#include "app/orvane.h"
#include "sources/folder_notation.h"
#include "sources/source_adoption.h"

void Orvane::select_folder() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("XMLファイルが入ったフォルダを選択"), QString(),
        QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
        return;
    }
    // Comes after the empty check, so cancelling the dialog cleans up nothing.
    cleanup_temp_files();
    process_folder(folder);
}

void Orvane::process_folder(const QString& folder_path) {
    selected_folder = folder_path;
    adopt_source(*this, folder_display_path(folder_path, native_path_rules()));
}
