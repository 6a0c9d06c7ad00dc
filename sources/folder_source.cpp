#include "app/orvane.h"

void Orvane::select_folder() {}
void Orvane::process_folder(const QString&) {}
