/*
 * Defines two Orvane members: one does nothing, the other returns an empty QString.
 */
#include "app/orvane.h"

void Orvane::open_in_browser() {}
QString Orvane::generate_html_content(const QString&) { return {}; }
