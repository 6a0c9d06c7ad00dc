// The window's steps over the document sources: the folder and ZIP dialogs, adopting a
// source, and drag and drop.

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QUrl>

#include "app/orvane.h"
#include "app/toolkit_settings.h"
#include "app/worker_process.h"
#include "base/paths.h"
#include "base/secret.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/temporary_storage.h"
#include "sources/drop_target.h"
#include "sources/source_label.h"
#include "sources/zip_extraction.h"

namespace {

QString text_of(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Asks for the password of an encrypted archive, the input hidden; `wrong` says above the
// field that the last one was not right. nullopt when cancelled.
std::optional<std::string> ask_zip_password(QWidget* parent, bool wrong) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("パスワード"));
    const QString request = text_of(zip_password_request_text);
    dialog.setLabelText(wrong ? text_of(zip_password_wrong_text) + QLatin1Char('\n') + request
                              : request);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("キャンセル"));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    QString typed = dialog.textValue();
    dialog.setTextValue(QString());
    std::optional<std::string> password;
    if (accepted) {
        password = typed.toStdString();
    }
    wipe_secret(typed);
    return password;
}

// The local path of the first URL a drag carries (empty when it names no local file);
// nullopt when the drag carries no URL at all. Further URLs never count.
std::optional<QString> first_local_path(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty()) {
        return std::nullopt;
    }
    return urls.first().toLocalFile();
}

bool is_acceptable(const QDropEvent* event) {
    // Without a copy on offer, any accepted drop could let the source delete the user's file.
    if (!event->possibleActions().testFlag(Qt::CopyAction)) {
        return false;
    }
    const auto path = first_local_path(event->mimeData());
    return path && classify_drop_path(*path) != DropTarget::Refused;
}

// Whatever the source proposed: Windows turns an accepted move into DROPEFFECT_MOVE, after
// which Explorer may delete the dropped archive or folder.
void accept_as_copy(QDropEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace

// What adopting a folder or an archive as the source does once `selected_folder` names
// it: the label shows `label_text`, the catalogue's widgets start afresh, and the guide
// moves on to loading.
void Orvane::adopt_source(const QString& label_text) {
    folder_label->setText(label_text);
    folder_label->setMaximumHeight(60);
    load_button->setEnabled(true);
    xml_files.clear();
    // Clearing a selected item reports an empty selection to on_file_selected first.
    file_list->clear();
    view_button->setEnabled(false);
    _update_step_status(1, StepState::Completed);
    _update_step_status(2, StepState::Active);
}

// Folder source.

void Orvane::select_folder() {
    QString folder;
    {
        const ToolkitSettingsKept settings_kept;
        folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("XMLファイルが入ったフォルダを選択"), QString(),
            QFileDialog::ShowDirsOnly);
    }
    if (folder.isEmpty()) {
        return;
    }
    cleanup_temp_files();
    process_folder(folder);
}

void Orvane::process_folder(const QString& folder_path) {
    selected_folder = folder_path;
    adopt_source(folder_display_path(folder_path, native_path_rules()));
}

// ZIP source.

void Orvane::select_zip() {
    QString zip_file;
    {
        const ToolkitSettingsKept settings_kept;
        zip_file = QFileDialog::getOpenFileName(
            this, QStringLiteral("XMLファイルが入ったZIPファイルを選択"), QString(),
            QStringLiteral("ZIP Files (*.zip);;All Files (*.*)"));
    }
    if (zip_file.isEmpty()) {
        return;
    }
    cleanup_temp_files();
    process_zip_file(zip_file);
}

void Orvane::process_zip_file(const QString& zip_file) {
    if (!extract_zip_files(zip_file)) {
        return;
    }
    adopt_source(
        QString::fromStdString(archive_label(QFileInfo(zip_file).fileName().toStdString())));
}

bool Orvane::extract_zip_files(const QString& zip_path) {
    QString failure;
    const std::optional<QString> previous_dir = temp_extract_dir;
    if (const auto directory = platform::create_extraction_directory()) {
        temp_extract_dir = decode_native_path(directory->c_str());
        // A missing or wrong password fails before anything is written: the same directory
        // takes the next try. The password goes to the worker on its standard input only.
        WorkerRequest step{
            request::Extraction{encode_native_path(zip_path).toStdString(), *directory, {}},
            extraction_progress_label};
        std::string& password_sent = std::get<request::Extraction>(step.request).password;
        WorkerOutcome outcome = run_in_worker(*this, step);
        while (outcome.kind == WorkerOutcome::Kind::Failed &&
               (outcome.failure == text_of(zip_password_request_text) ||
                outcome.failure == text_of(zip_password_wrong_text))) {
            auto password =
                ask_zip_password(this, outcome.failure == text_of(zip_password_wrong_text));
            if (!password) {
                outcome = WorkerOutcome{};
                break;
            }
            password_sent = std::move(*password);
            outcome = run_in_worker(*this, step);
            wipe_secret(password_sent);
        }
        switch (outcome.kind) {
        case WorkerOutcome::Kind::Done:
            selected_folder = temp_extract_dir;
            archived_names.clear();
            for (const auto& [written, archived] : outcome.renamed) {
                archived_names.insert(QDir::fromNativeSeparators(*temp_extract_dir) +
                                          QLatin1Char('/') +
                                          decode_native_path(QByteArray::fromStdString(written)),
                                      QString::fromStdString(archived));
            }
            return true;
        case WorkerOutcome::Kind::Cancelled:
            // As if the archive had never been chosen.
            platform::remove_tree(*directory, platform::OnFailure::Continue);
            temp_extract_dir = previous_dir;
            return false;
        case WorkerOutcome::Kind::Failed: failure = outcome.failure; break;
        }
    } else {
        failure = QStringLiteral("一時フォルダを作成できません: ") +
                  QString::fromStdString(directory.failure());
    }
    QMessageBox::critical(this, QStringLiteral("エラー"),
                          QStringLiteral("ZIPファイルの展開に失敗しました:\n") + failure);
    // Only once the message is closed: nothing of the failed archive is kept.
    if (temp_extract_dir) {
        const std::string directory = encode_native_path(*temp_extract_dir).toStdString();
        if (platform::directory_exists(directory)) {
            platform::remove_tree(directory, platform::OnFailure::Continue);
            temp_extract_dir.reset();
        }
    }
    return false;
}

// Drag and drop.

void Orvane::_show_drag_feedback() {
    if (is_dragging) {
        return;
    }
    is_dragging = true;
    drag_overlay->show();
    // The widgets created after the overlay would cover it otherwise.
    drag_overlay->raise();
}

void Orvane::_hide_drag_feedback() {
    if (!is_dragging) {
        return;
    }
    is_dragging = false;
    drag_overlay->hide();
}

void Orvane::resizeEvent(QResizeEvent* event) {
    if (drag_overlay != nullptr) {
        drag_overlay->resize(size());
    }
    QWidget::resizeEvent(event);
}

void Orvane::dragEnterEvent(QDragEnterEvent* event) {
    if (worker_running || !is_acceptable(event)) {
        event->ignore();
        return;
    }
    accept_as_copy(event);
    _show_drag_feedback();
}

void Orvane::dragMoveEvent(QDragMoveEvent* event) {
    if (!worker_running && is_acceptable(event)) {
        accept_as_copy(event);
    } else {
        event->ignore();
    }
}

void Orvane::dragLeaveEvent(QDragLeaveEvent* event) {
    _hide_drag_feedback();
    event->accept();
}

void Orvane::dropEvent(QDropEvent* event) {
    _hide_drag_feedback();
    const auto path = first_local_path(event->mimeData());
    if (!path || worker_running || !event->possibleActions().testFlag(Qt::CopyAction)) {
        event->ignore();
        return;
    }
    // Before the path is examined: a drop always ends the current archive's directory.
    cleanup_temp_files();
    switch (classify_drop_path(*path)) {
    case DropTarget::Folder:
        process_folder(*path);
        accept_as_copy(event);
        break;
    case DropTarget::Archive:
        process_zip_file(*path);
        accept_as_copy(event);
        break;
    case DropTarget::Refused: event->ignore(); break;
    }
}

// A path the program was started with, as Explorer's 「プログラムから開く」 or a file dropped on
// the program's icon hands it over: a folder or an archive is adopted as a drop of it would be;
// an XML file makes its folder the source, which is loaded with that file selected.
void Orvane::open_given_path(const QString& path) {
    if (path.isEmpty()) {
        return;  // the toolkit would read it as the working directory
    }
    const QFileInfo given(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    switch (classify_drop_path(given.filePath())) {
    case DropTarget::Folder: process_folder(given.filePath()); return;
    case DropTarget::Archive: process_zip_file(given.filePath()); return;
    case DropTarget::Refused: break;
    }
    if (!given.isFile() || !has_suffix(given.fileName().toStdString(), ".xml")) {
        return;
    }
    process_folder(given.absolutePath());
    load_xml_files();
    for (int row = 0; row < file_list->count(); ++row) {
        QListWidgetItem* item = file_list->item(row);
        if (QFileInfo(item->data(Qt::UserRole).toString()) == given) {
            file_list->setCurrentItem(item);
            file_list->scrollToItem(item);
            return;
        }
    }
}
