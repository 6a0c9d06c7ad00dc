#include "app/orvane.h"

#include <QResizeEvent>

void Orvane::_show_drag_feedback() {}
void Orvane::_hide_drag_feedback() {}
void Orvane::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void Orvane::dragEnterEvent(QDragEnterEvent*) {}
void Orvane::dragMoveEvent(QDragMoveEvent*) {}
void Orvane::dragLeaveEvent(QDragLeaveEvent*) {}
void Orvane::dropEvent(QDropEvent*) {}
