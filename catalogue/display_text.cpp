/*
 * Builds an entry's visible text: the last path component, plus no_stylesheet_marker without a
 * stylesheet.
 */
#include "catalogue/xml_catalogue.h"

#include "catalogue/path_components.h"

std::string display_text(const std::string& path, bool has_stylesheet) {
    std::string text(last_component(path, native_path_rules()));
    if (!has_stylesheet) {
        text += no_stylesheet_marker;
    }
    return text;
}
