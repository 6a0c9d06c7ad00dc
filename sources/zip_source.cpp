/*
 * Unpacks a ZIP archive the user picks into an extraction directory and makes that directory the
 * current source. The path passes from the dialog through process_zip_file to extract_zip_files,
 * which sets selected_folder before adopt_source runs. Failures end in one message box, and the
 * source is then not adopted.
 */
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/orvane.h"
#include "sources/extraction_dir.h"
#include "sources/source_adoption.h"
#include "sources/zip_extraction.h"

void Orvane::select_zip() {
    const QString zip_file = QFileDialog::getOpenFileName(
        this, QStringLiteral("XMLファイルが入ったZIPファイルを選択"), QString(),
        QStringLiteral("ZIP Files (*.zip);;All Files (*.*)"));
    if (zip_file.isEmpty()) {
        return;
    }
    // Comes after the cancel check, so closing the dialog without a choice leaves the present
    // temporary files alone.
    cleanup_temp_files();
    process_zip_file(zip_file);
}

void Orvane::process_zip_file(const QString& zip_file) {
    if (!extract_zip_files(zip_file)) {
        return;
    }
    // The label drops the folders: "/data/a.zip" becomes "ZIP: a.zip".
    adopt_source(*this, QStringLiteral("ZIP: ") + QFileInfo(zip_file).fileName());
}

bool Orvane::extract_zip_files(const QString& zip_path) {
    std::string failure;
    if (const auto directory = create_extraction_dir(failure)) {
        // Recorded before extraction starts, so the failure path below can find and remove a
        // partly filled directory.
        temp_extract_dir = QFile::decodeName(directory->c_str());
        if (const auto extraction_failure =
                extract_zip_archive(QFile::encodeName(zip_path).toStdString(), *directory)) {
            failure = *extraction_failure;
        } else {
            selected_folder = temp_extract_dir;
            return true;
        }
    } else {
        failure = "一時フォルダを作成できません: " + failure;
    }
    QMessageBox::critical(this, QStringLiteral("エラー"),
                          QStringLiteral("ZIPファイルの展開に失敗しました:\n") +
                              QString::fromStdString(failure));
    // Only once the message is closed: nothing of the failed archive is kept.
    if (temp_extract_dir) {
        const std::string directory = QFile::encodeName(*temp_extract_dir).toStdString();
        if (directory_exists(directory)) {
            remove_tree_ignoring_errors(directory);
            temp_extract_dir.reset();
        }
    }
    return false;
}
