#include "sources/source_label.h"

#include "base/visible_text.h"

namespace {

bool is_ascii_letter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

}  // namespace

// Turns a source's path or file name into label text. On Windows "C:/data/" becomes "C:\data\" and
// then "C:\data", while "C:\" keeps its separator because the first three characters count as the
// root. Under POSIX rules a backslash is an ordinary character and stays.
QString folder_display_path(const QString& path, PathRules rules) {
    QString text = path;
    const QChar separator = rules == PathRules::Windows ? QLatin1Char('\\') : QLatin1Char('/');
    if (rules == PathRules::Windows) {
        text.replace(QLatin1Char('/'), separator);
    }
    qsizetype root_length = 0;
    if (rules == PathRules::Windows && text.size() >= 3 && is_ascii_letter(text[0]) &&
        text[1] == QLatin1Char(':') && text[2] == separator) {
        root_length = 3;
    } else if (text.startsWith(separator)) {
        root_length = 1;
    }
    // The root length is the lower bound, so "///" shrinks to "/" and never to nothing.
    while (text.size() > root_length && text.endsWith(separator)) {
        text.chop(1);
    }
    return QString::fromStdString(with_visible_controls(text.toStdString()));
}

std::string archive_label(std::string_view file_name) {
    return "ZIP: " + with_visible_controls(file_name);
}
