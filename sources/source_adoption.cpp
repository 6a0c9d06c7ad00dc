/*
 * Puts the main window's widgets back to the state before loading when a new source is chosen.
 */
#include "sources/source_adoption.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/orvane.h"

void adopt_source(Orvane& window, const QString& label_text) {
    window.folder_label->setText(label_text);
    window.folder_label->setMaximumHeight(60);
    window.load_button->setEnabled(true);
    window.xml_files.clear();
    // Clearing a selected item reports an empty selection to on_file_selected first.
    window.file_list->clear();
    // Set after the list is cleared, so the selection handler run by that clearing cannot override
    // it.
    window.view_button->setEnabled(false);
    window._update_step_status(1, StepState::Completed);
    window._update_step_status(2, StepState::Active);
}
