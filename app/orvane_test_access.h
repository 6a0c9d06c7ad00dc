#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/orvane.h"

// What a test needs of the window's state that no widget shows: the source and extraction
// paths, the listed files' paths, the recorded preview files, the drag flag and the window's
// sheet. Tests only: they find the widgets by their object names instead.
class OrvaneProbe {
public:
    static const std::optional<QString>& selected_folder(const Orvane& window) {
        return window.selected_folder;
    }
    static const QStringList& xml_files(const Orvane& window) { return window.xml_files; }
    static const std::optional<QString>& temp_extract_dir(const Orvane& window) {
        return window.temp_extract_dir;
    }
    static const QStringList& temp_html_files(const Orvane& window) {
        return window.temp_html_files;
    }
    static bool is_dragging(const Orvane& window) { return window.is_dragging; }
    static const QString& normal_stylesheet(const Orvane& window) {
        return window.normal_stylesheet;
    }

    // For a test that stages a run's state without the steps that would make it.
    static void set_selected_folder(Orvane& window, const std::optional<QString>& folder) {
        window.selected_folder = folder;
    }
    static void set_xml_files(Orvane& window, const QStringList& files) {
        window.xml_files = files;
    }
    static void set_temp_extract_dir(Orvane& window, const std::optional<QString>& directory) {
        window.temp_extract_dir = directory;
    }
    static void record_temp_html_file(Orvane& window, const QString& path) {
        window.temp_html_files.append(path);
    }
};
