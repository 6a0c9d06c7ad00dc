#pragma once

#include <QString>

#include "app/step_state.h"

// Every style sheet of the program stands here, and the look is set nowhere else.
namespace theme {

// Set on the application object: message boxes only.
QString application_sheet();

// Set on the main window as the last step of init_ui.
QString window_sheet();

// Own sheets of single labels.
QString title_label_sheet();
QString description_label_sheet();
QString drag_drop_hint_sheet();
QString step1_note_sheet();
QString print_info_label_sheet();
QString drag_overlay_sheet();

// The step guide's looks: badge and title of one step in one state.
QString step_badge_sheet(StepState state);
QString step_title_sheet(StepState state);

}  // namespace theme
