#include "catalogue/xml_catalogue.h"

#include <QString>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/paths.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "catalogue/stylesheet_reference.h"
#include "catalogue/xml_walk.h"

Result<> build_catalogue(const std::string& root, std::vector<CatalogueEntry>& entries,
                         const WalkProgress& progress) {
    std::vector<std::string> paths;
    auto walked = collect_xml_files(root, paths, progress);
    if (walked) {
        sort_by_file_name(paths);
    }
    entries.clear();
    entries.reserve(paths.size());
    SourceRoot package(root);
    std::vector<std::string_view> names;
    names.reserve(paths.size());
    for (const std::string& path : paths) {
        names.push_back(last_component(path, native_path_rules()));
    }
    const std::vector<bool> spelled = walked ? names_to_spell_out(names) : std::vector<bool>();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        CatalogueEntry entry{std::move(paths[i]), {}, {}};
        if (walked) {
            entry.stylesheet = detect_package_stylesheet(entry.path, package);
            entry.display = display_text(entry.path, entry.stylesheet.has_value(), spelled[i]);
        }
        entries.push_back(std::move(entry));
    }
    return walked;
}

void sort_by_file_name(std::vector<std::string>& paths) {
    // Byte order of UTF-8 is code point order (std::string_view compares bytes as unsigned),
    // which UTF-16 order is not beyond U+FFFF.
    std::vector<std::pair<std::string_view, std::size_t>> keys;
    keys.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        keys.emplace_back(last_component(paths[i], native_path_rules()), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(paths.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(paths[key.second]));
    }
    paths = std::move(sorted);
}

std::vector<bool> names_to_spell_out(const std::vector<std::string_view>& names) {
    // Only a name that is not well-formed NFC is ever spelled out; most lists have none, and
    // ASCII is NFC as it is. Controls compose with nothing, so they leave the test alone.
    std::vector<bool> plain(names.size(), true);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!std::ranges::all_of(names[i],
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            const QString name = QString::fromUtf8(names[i]);
            plain[i] =
                is_valid_utf8(names[i]) && name.normalized(QString::NormalizationForm_C) == name;
        }
    }
    std::vector<bool> spelled(names.size(), false);
    if (std::ranges::all_of(plain, [](bool is_plain) { return is_plain; })) {
        return spelled;
    }
    // By what a name reads as (in UTF-8): the indexes of the names that read so.
    std::unordered_map<std::string, std::vector<std::size_t>> readings;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString shown = QString::fromUtf8(with_visible_controls(names[i]));
        readings[shown.normalized(QString::NormalizationForm_C).toStdString()].push_back(i);
    }
    for (const auto& reading : readings) {
        const std::vector<std::size_t>& alike = reading.second;  // clang 14 captures no bindings
        const bool twins = std::ranges::any_of(
            alike, [&](std::size_t i) { return names[i] != names[alike.front()]; });
        for (const std::size_t i : alike) {
            spelled[i] = twins && !plain[i];
        }
    }
    return spelled;
}

std::string display_text(std::string_view path, bool has_stylesheet, bool spell_out) {
    const std::string_view name = last_component(path, native_path_rules());
    std::string text = spell_out ? spelled_out(name) : with_visible_controls(name);
    if (!has_stylesheet) {
        text += no_stylesheet_marker;
    }
    return text;
}
