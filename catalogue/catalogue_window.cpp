/*
 * Fills the window's file list from the selected folder and keeps the step display and view button
 * in line with it. load_xml_files hands the folder to a worker, stores the returned paths in
 * xml_files and builds one list item per entry; on_file_selected then sets the button and step 4
 * from the selection. Paths change between Qt strings and native bytes only through from_native
 * and to_native.
 */
#include "app/orvane.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <exception>
#include <string>
#include <vector>

#include "app/worker_process.h"
#include "app/worker_protocol.h"
#include "catalogue/stylesheet_reference.h"
#include "catalogue/xml_catalogue.h"
#include "platform/native_path.h"

namespace {

const QString warning_title = QStringLiteral("警告");
const QString error_title = QStringLiteral("エラー");
const QString no_folder_text = QStringLiteral("フォルダが選択されていません。");
const QString no_files_text = QStringLiteral(
    "選択したフォルダにXMLファイルが見つかりませんでした。\n\n別のフォルダを選択してください。");
const QString load_failed_text =
    QStringLiteral("XMLファイルの読み込みに失敗しました。\n\nエラー内容: ");

QString from_native(const std::string& path) {
    return decode_native_path(QByteArray::fromStdString(path));
}

std::string to_native(const QString& path) {
    return encode_native_path(path).toStdString();
}

QStringList paths_of(const std::vector<CatalogueEntry>& catalogue) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(catalogue.size()));
    for (const auto& entry : catalogue) {
        list.append(from_native(entry.path));
    }
    return list;
}

}  // namespace

void Orvane::load_xml_files() {
    // The folder may have been removed since it was selected, so its existence is tested again
    // before a worker is started.
    if (!selected_folder || !QFileInfo::exists(*selected_folder)) {
        QMessageBox::warning(this, warning_title, no_folder_text);
        return;
    }
    try {
        const WorkerOutcome outcome =
            run_in_worker(*this, {{std::string(worker_message::load), to_native(*selected_folder)},
                                  walk_progress_label});
        if (outcome.kind == WorkerOutcome::Kind::Cancelled) {
            return;  // the previous list and steps stay
        }
        xml_files.clear();
        const std::vector<CatalogueEntry>& catalogue = outcome.catalogue;
        xml_files = paths_of(catalogue);  // on a failure, what was collected before it
        if (outcome.kind == WorkerOutcome::Kind::Failed) {
            QMessageBox::critical(this, error_title, load_failed_text + outcome.failure);
            return;
        }

        // With an item selected, clearing runs on_file_selected before any new item exists.
        file_list->clear();
        for (const auto& entry : catalogue) {
            // The visible text can differ from the file name, so the item carries its path as
            // data. The raw bytes go in beside the decoded string, which spares a reader of
            // native_path_role the conversion back. The list takes ownership of the item in
            // addItem.
            auto* item = new QListWidgetItem(from_native(entry.display));
            item->setData(Qt::UserRole, from_native(entry.path));
            item->setData(native_path_role, QByteArray::fromStdString(entry.path));
            file_list->addItem(item);
        }

        if (!xml_files.isEmpty()) {
            _update_step_status(2, StepState::Completed);
            _update_step_status(3, StepState::Active);
        } else {
            // An empty result leaves steps 2 and 3 as they were; only the button changes.
            QMessageBox::warning(this, warning_title, no_files_text);
            view_button->setEnabled(false);
        }
    } catch (const std::exception& failure) {
        QMessageBox::critical(this, error_title,
                              load_failed_text + QString::fromLocal8Bit(failure.what()));
    }
}

// Works from the current selection alone, so it also serves when clearing the list drops the
// selection: the button goes off and step 4 becomes inactive, while step 3 keeps its state.
void Orvane::on_file_selected() {
    if (!file_list->selectedItems().isEmpty()) {
        view_button->setEnabled(true);
        _update_step_status(3, StepState::Completed);
        _update_step_status(4, StepState::Active);
    } else {
        view_button->setEnabled(false);
        _update_step_status(4, StepState::Inactive);
    }
}

std::optional<QString> Orvane::detect_xml_stylesheet(const QString& xml_path) {
    // The leading :: picks the free function that works on native bytes; without it the name would
    // find this member.
    const auto stylesheet = ::detect_xml_stylesheet(to_native(xml_path));
    if (!stylesheet) {
        return std::nullopt;
    }
    return from_native(*stylesheet);
}
