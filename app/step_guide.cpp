/*
 * Restyles one step's number badge and title to match its state.
 */
#include <QLabel>

#include "app/orvane.h"
#include "app/theme.h"

void Orvane::_update_step_status(int step_number, StepState state) {
    // A number absent from either map changes nothing, so badge and title never disagree.
    if (step_numbers.isEmpty() || step_titles.isEmpty() || !step_numbers.contains(step_number) ||
        !step_titles.contains(step_number)) {
        return;
    }
    step_numbers.value(step_number)->setStyleSheet(theme::step_badge_sheet(state));
    step_titles.value(step_number)->setStyleSheet(theme::step_title_sheet(state));
}
