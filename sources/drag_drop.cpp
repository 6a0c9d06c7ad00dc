#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QResizeEvent>
#include <QUrl>

#include "app/orvane.h"
#include "sources/drop_target.h"

namespace {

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
    if (!is_acceptable(event)) {
        event->ignore();
        return;
    }
    accept_as_copy(event);
    _show_drag_feedback();
}

void Orvane::dragMoveEvent(QDragMoveEvent* event) {
    if (is_acceptable(event)) {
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
    if (!path || !event->possibleActions().testFlag(Qt::CopyAction)) {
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
    case DropTarget::Refused:
        event->ignore();
        break;
    }
}
