/*
 * Gives Orvane's catalogue members empty bodies: nothing loads, no stylesheet is found.
 */
#include "app/orvane.h"

void Orvane::load_xml_files() {}
void Orvane::on_file_selected() {}
std::optional<QString> Orvane::detect_xml_stylesheet(const QString&) { return std::nullopt; }
