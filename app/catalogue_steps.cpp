#include "app/orvane.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "app/worker_process.h"
#include "catalogue/xml_catalogue.h"
#include "platform/native_path.h"

namespace {

const QString warning_title = QStringLiteral("警告");
const QString error_title = QStringLiteral("エラー");
const QString no_folder_text = QStringLiteral("フォルダが選択されていません。");
const QString no_files_text = QStringLiteral(
    "選択したフォルダにXMLファイルが見つかりませんでした。\n\n別のフォルダを選択してください。");
// The tooltip of an item whose file was written under another name than its archive gives.
const QString archived_name_tip = QStringLiteral("ZIPファイル内の名前: ");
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

// Items are added a slice at a time, the event loop served in between (input still waits, as
// during the worker's walk): a hundred thousand at once would keep the window from painting
// for half a second and more.
constexpr std::size_t fill_slice = 2000;

}  // namespace

// Appends an item per entry to `file_list` and its path to `xml_files`, for the load numbered
// `load`. Stops when, between two slices, the list was cleared (a new source) or another load
// began: what is left of this catalogue is stale then and is dropped.
void Orvane::fill_list(unsigned load, const std::vector<CatalogueEntry>& catalogue) {
    QListWidget& list = *file_list;
    bool cleared = false;
    const QMetaObject::Connection watch = QObject::connect(
        list.model(), &QAbstractItemModel::modelAboutToBeReset, [&cleared] { cleared = true; });
    for (std::size_t start = 0; start < catalogue.size(); start += fill_slice) {
        if (start > 0) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (cleared || loads_begun != load) {
                break;
            }
        }
        list.setUpdatesEnabled(false);
        const std::size_t end = std::min(catalogue.size(), start + fill_slice);
        for (std::size_t row = start; row < end; ++row) {
            const CatalogueEntry& entry = catalogue[row];
            xml_files.append(from_native(entry.path));
            auto* item = new QListWidgetItem(from_native(entry.display));
            item->setData(Qt::UserRole, xml_files.last());
            item->setData(native_path_role, QByteArray::fromStdString(entry.path));
            if (!archived_names.isEmpty()) {
                const auto archived =
                    archived_names.find(QDir::fromNativeSeparators(xml_files.last()));
                if (archived != archived_names.end()) {
                    item->setToolTip(archived_name_tip + *archived);
                }
            }
            list.addItem(item);
        }
        list.setUpdatesEnabled(true);
    }
    QObject::disconnect(watch);
}

void Orvane::load_xml_files() {
    if (!selected_folder || !QFileInfo::exists(*selected_folder)) {
        QMessageBox::warning(this, warning_title, no_folder_text);
        return;
    }
    const unsigned load = ++loads_begun;
    try {
        const WorkerOutcome outcome =
            run_in_worker(*this, {request::Load{to_native(*selected_folder)}, walk_progress_label});
        if (outcome.kind == WorkerOutcome::Kind::Cancelled) {
            return;  // the previous list and steps stay
        }
        xml_files.clear();
        if (outcome.kind == WorkerOutcome::Kind::Failed) {
            xml_files = paths_of(outcome.catalogue);  // what was collected before the failure
            QMessageBox::critical(this, error_title, load_failed_text + outcome.failure);
            return;
        }

        // With an item selected, clearing runs on_file_selected before any new item exists.
        file_list->clear();
        if (outcome.catalogue.empty()) {
            QMessageBox::warning(this, warning_title, no_files_text);
            view_button->setEnabled(false);
            return;
        }
        // Before the fill: a selection made between its slices moves the guide on from here.
        _update_step_status(2, StepState::Completed);
        _update_step_status(3, StepState::Active);
        fill_list(load, outcome.catalogue);
    } catch (const std::exception& failure) {
        QMessageBox::critical(this, error_title,
                              load_failed_text + QString::fromLocal8Bit(failure.what()));
    }
}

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
