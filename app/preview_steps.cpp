#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QUrl>
#include <exception>

#include "app/orvane.h"
#include "app/startup.h"
#include "app/worker_process.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "preview/page_generation.h"
#include "preview/preview_file.h"

namespace {

// The path to open: the walk's bytes where the item has them, else its text.
std::string native_path_of(const QListWidgetItem& item) {
    const QVariant native = item.data(Orvane::native_path_role);
    if (native.isValid()) {
        return native.toByteArray().toStdString();
    }
    return encode_native_path(item.data(Qt::UserRole).toString()).toStdString();
}

// Anything at the path passes, symbolic links followed.
bool path_exists(const std::string& path) {
    return static_cast<bool>(platform::file_type(path, platform::Links::Follow));
}

}  // namespace

void Orvane::open_in_browser() {
    const QList<QListWidgetItem*> selected = file_list->selectedItems();
    if (selected.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("警告"),
                             QStringLiteral("XMLファイルが選択されていません。"));
        return;
    }
    const std::string xml_path = native_path_of(*selected.first());
    if (xml_path.empty() || !path_exists(xml_path)) {
        QMessageBox::warning(this, QStringLiteral("警告"),
                             QStringLiteral("選択したXMLファイルが見つかりません。"));
        return;
    }
    QString error;
    try {
        // Loads stay inside the chosen folder or the extraction directory.
        const std::string source_root = selected_folder
                                            ? encode_native_path(*selected_folder).toStdString()
                                            : folder_of(xml_path);
        const Result<std::string> preview_file = create_preview_file();
        if (!preview_file) {
            error = QString::fromStdString(preview_file.failure());
        } else {
            const WorkerOutcome outcome = run_in_worker(
                *this, {request::PreviewPage{xml_path, XSLT_AVAILABLE, source_root, *preview_file},
                        "プレビューを作成しています…"});
            if (outcome.kind == WorkerOutcome::Kind::Done) {
                const QString page = decode_native_path(QByteArray::fromStdString(*preview_file));
                temp_html_files.append(page);
                // Only whether the request reached a browser is known, never what it showed;
                // when none took it, the user still gets the file to open by hand.
                if (!QDesktopServices::openUrl(
                        QUrl::fromEncoded(QByteArray::fromStdString(file_url(*preview_file))))) {
                    QMessageBox::critical(
                        this, QStringLiteral("エラー"),
                        QStringLiteral(
                            "ブラウザでプレビューを開けませんでした。\n\nプレビューファイル: ") +
                            QDir::toNativeSeparators(page));
                    return;
                }
                _update_step_status(4, StepState::Completed);
                return;
            }
            // Cancelled or failed: the page was never completed, so nothing of it stays.
            QFile::remove(decode_native_path(QByteArray::fromStdString(*preview_file)));
            if (outcome.kind == WorkerOutcome::Kind::Cancelled) {
                return;
            }
            error = outcome.failure;
        }
    } catch (const std::exception& failure) {
        error = QString::fromLocal8Bit(failure.what());
    }
    QMessageBox::critical(this, QStringLiteral("エラー"),
                          QStringLiteral("ファイルの表示に失敗しました。\n\nエラー内容: ") + error);
}
