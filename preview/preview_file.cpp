#include "preview/preview_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include "base/utf8.h"

namespace {

#ifdef Q_OS_WIN
constexpr std::string_view line_ending = "\r\n";
#else
constexpr std::string_view line_ending = "\n";
#endif

QByteArray with_platform_line_endings(std::string_view page) {
    QByteArray bytes(page.data(), static_cast<qsizetype>(page.size()));
    if (line_ending != "\n") {
        bytes.replace("\n", QByteArray(line_ending.data(), static_cast<qsizetype>(line_ending.size())));
    }
    return bytes;
}

}  // namespace

std::optional<std::string> write_preview_file(std::string_view page, std::string& error) {
    if (!is_valid_utf8(page)) {
        error = "The page is not valid UTF-8.";
        return std::nullopt;
    }
    // Empty when the directory that TMPDIR names does not exist: the template would then
    // point at the file-system root.
    const QString temp_dir = QDir::tempPath();
    if (temp_dir.isEmpty()) {
        error = "The system temporary directory does not exist.";
        return std::nullopt;
    }
    // QTemporaryFile creates the file exclusively, owner read/write only, drawing a new name
    // on a clash; the suffix after the placeholder is kept.
    QTemporaryFile file(temp_dir + QStringLiteral("/orvane-preview-XXXXXX.html"));
    file.setAutoRemove(false);
    if (!file.open()) {
        error = file.errorString().toStdString();
        return std::nullopt;
    }
    const QByteArray bytes = with_platform_line_endings(page);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        error = file.errorString().toStdString();
        file.remove();
        return std::nullopt;
    }
    return QFile::encodeName(QDir::toNativeSeparators(QFileInfo(file.fileName()).absoluteFilePath()))
        .toStdString();
}

std::string file_url(const std::string& absolute_path) {
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(absolute_path)))
        .toEncoded()
        .toStdString();
}
