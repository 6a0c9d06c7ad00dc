#include "app/orvane.h"

void Orvane::select_zip() {}
void Orvane::process_zip_file(const QString&) {}
bool Orvane::extract_zip_files(const QString&) { return false; }
