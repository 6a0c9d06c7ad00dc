#include "sources/member_path.h"

#include <QString>
#include <map>
#include <set>

#include "base/text.h"

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_forbidden_on_windows(char c) {
    switch (c) {
    case ':':
    case '<':
    case '>':
    case '|':
    case '"':
    case '?':
    case '*': return true;
    default: return false;
    }
}

// A name Windows gives to a device whatever extension follows it.
bool is_reserved_on_windows(std::string_view component) {
    const std::string_view base = component.substr(0, component.find('.'));
    for (const std::string_view device : {"con", "prn", "aux", "nul"}) {
        if (equals_ignoring_ascii_case(base, device)) {
            return true;
        }
    }
    return base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
           (equals_ignoring_ascii_case(base.substr(0, 3), "com") ||
            equals_ignoring_ascii_case(base.substr(0, 3), "lpt"));
}

// Windows cannot hold these characters in a name, drops trailing dots and spaces on its own,
// and opens a device for a reserved name.
void make_windows_component(std::string& component) {
    for (char& c : component) {
        if (is_forbidden_on_windows(c)) {
            c = '_';
        }
    }
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
        component.pop_back();
    }
    if (!component.empty() && is_reserved_on_windows(component)) {
        component.insert(
            component.find('.') == std::string::npos ? component.size() : component.find('.'), "_");
    }
}

QString nfc(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

// What makes two paths the same file on the system: NFC, and on Windows letter case too.
std::string path_key(const std::vector<std::string>& components, PathRules rules) {
    QString key;
    for (const std::string& component : components) {
        key += nfc(component);
        key += QLatin1Char('/');
    }
    return (rules == PathRules::Windows ? key.toCaseFolded() : key).toStdString();
}

// The most a name component may take: bytes on POSIX systems, UTF-16 units on Windows.
constexpr qsizetype component_limit = 255;

qsizetype component_length(const QString& component, PathRules rules) {
    return rules == PathRules::Windows ? component.size() : component.toUtf8().size();
}

// `stem` + `tail` (" (2)" and the extension), the stem cut at a character boundary until the
// whole fits the system's limit.
QString fitted(QString stem, const QString& tail, PathRules rules) {
    while (!stem.isEmpty() && component_length(stem + tail, rules) > component_limit) {
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    }
    return stem + tail;
}

// A name's extension by the suffix rule, when it is short enough to keep.
qsizetype extension_start(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < name.size() - 1 && name.size() - dot <= 32 ? dot : name.size();
}

// The component with `number` (from 2) before its extension, fitted to the limit.
QString numbered(const QString& component, int number, PathRules rules) {
    const qsizetype dot = extension_start(component);
    const QString tail = number > 1 ? QStringLiteral(" (%1)").arg(number) : QString();
    return fitted(component.left(dot), tail + component.mid(dot), rules);
}

// The components a name gives without the changes a system needs, in NFC: a member written
// anywhere else was renamed. Writing NFC alone renames nothing, it reads the same.
std::vector<std::string> as_named(std::string_view name) {
    std::vector<std::string> components = safe_member_path(name, PathRules::Posix).components;
    for (std::string& component : components) {
        component = nfc(component).toStdString();
    }
    return components;
}

bool is_apple_double_folder(const MemberPath& path) {
    return !path.components.empty() && path.components.front() == "__MACOSX";
}

}  // namespace

MemberPath safe_member_path(std::string_view name, PathRules rules) {
    MemberPath path;
    path.is_directory = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
        name.remove_prefix(2);
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && name[end] != '/' && name[end] != '\\') {
            ++end;
        }
        std::string component(name.substr(start, end - start));
        start = end + 1;
        if (component.empty() || component == "." || component == "..") {
            continue;
        }
        if (rules == PathRules::Windows) {
            make_windows_component(component);
            if (component.empty()) {
                continue;
            }
        }
        path.components.push_back(std::move(component));
    }
    return path;
}

std::vector<std::optional<PlannedMember>> plan_member_paths(
    const std::vector<std::optional<std::string>>& names, PathRules rules) {
    std::vector<std::optional<PlannedMember>> planned(names.size());
    // Each member's path as its name gives it, before NFC and shortening: a name given twice
    // is one file, whose later member wins as in every ZIP reader.
    std::vector<std::string> given(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i]) {
            continue;
        }
        PlannedMember member{safe_member_path(*names[i], rules)};
        for (const std::string& component : member.path.components) {
            given[i] += component + '/';
        }
        for (std::string& component : member.path.components) {
            const QString normal = nfc(component);
            component = fitted(normal.left(extension_start(normal)),
                               normal.mid(extension_start(normal)), rules)
                            .toStdString();
        }
        planned[i] = std::move(member);
    }

    // A Mac's resource data: its own folder, and "._name" twins of the members they describe.
    std::set<std::string> keys;
    for (const auto& member : planned) {
        if (member) {
            keys.insert(path_key(member->path.components, rules));
        }
    }
    for (auto& member : planned) {
        if (!member) {
            continue;
        }
        std::vector<std::string>& components = member->path.components;
        if (is_apple_double_folder(member->path)) {
            member.reset();
            continue;
        }
        if (!components.empty() && components.back().starts_with("._")) {
            std::vector<std::string> described = components;
            described.back().erase(0, 2);
            if (!described.back().empty() && keys.count(path_key(described, rules)) != 0) {
                member.reset();
            }
        }
    }

    // A later file that would take the place of another name's member is numbered. The key of
    // each place maps to the name that took it.
    std::map<std::string, std::string> taken;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        auto& member = planned[i];
        if (!member || member->path.components.empty()) {
            continue;
        }
        std::vector<std::string>& components = member->path.components;
        if (!member->path.is_directory) {
            const QString name = QString::fromStdString(components.back());
            for (int number = 2; taken.count(path_key(components, rules)) != 0 &&
                                 taken[path_key(components, rules)] != given[i];
                 ++number) {
                components.back() = numbered(name, number, rules).toStdString();
            }
        }
        taken.emplace(path_key(components, rules), given[i]);
        member->renamed = components != as_named(*names[i]);
    }
    return planned;
}
