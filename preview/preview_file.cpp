#include "preview/preview_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

#include "base/utf8.h"
#include "platform/native_path.h"
#include "platform/run_record.h"
#include "platform/temp_dir.h"
#include "platform/temporary_storage.h"

namespace {

#ifdef Q_OS_WIN
constexpr std::string_view line_ending = "\r\n";
#else
constexpr std::string_view line_ending = "\n";
#endif

// Copies the bytes only where line endings change.
QByteArray with_platform_line_endings(std::string_view page) {
    const QByteArray bytes =
        QByteArray::fromRawData(page.data(), static_cast<qsizetype>(page.size()));
    if (line_ending == "\n") {
        return bytes;
    }
    return QByteArray(bytes).replace(
        "\n", QByteArray(line_ending.data(), static_cast<qsizetype>(line_ending.size())));
}

// The length of the part of `bytes` that ends with a whole UTF-8 sequence: a piece of a page
// may end inside a character, whose rest comes with the next piece.
std::size_t whole_sequences(std::string_view bytes) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

QString native_to_qt(const std::string& path) {
    return decode_native_path(QByteArray::fromStdString(path));
}

// The preview file as the page's sink: checked to be UTF-8 as it goes, line endings made
// the platform's.
class PreviewFileSink : public PageSink {
public:
    explicit PreviewFileSink(QFile& file) : file_(file) {}

    // Flushes; false when anything failed, the page included.
    bool finish() {
        if (flush() && !unchecked_.empty()) {
            failure_ = invalid_utf8;
        }
        return !failed() && failure_.empty();
    }
    std::string failure() const { return failed() ? error() : failure_; }

protected:
    Result<> deliver(std::string_view bytes) override {
        unchecked_.append(bytes);
        const std::size_t whole = whole_sequences(unchecked_);
        const std::string_view checked = std::string_view(unchecked_).substr(0, whole);
        if (!is_valid_utf8(checked)) {
            return Failure{invalid_utf8};
        }
        const QByteArray out = with_platform_line_endings(checked);
        if (file_.write(out) != out.size()) {
            return Failure{file_.errorString().toStdString()};
        }
        unchecked_.erase(0, whole);
        return {};
    }
    Result<> discard() override {
        unchecked_.clear();
        if (!file_.resize(0) || !file_.seek(0)) {
            return Failure{file_.errorString().toStdString()};
        }
        return {};
    }

private:
    static constexpr const char* invalid_utf8 = "The page is not valid UTF-8.";
    QFile& file_;
    std::string unchecked_;  // the bytes of a character cut off at the end of a piece
    std::string failure_;
};

}  // namespace

Result<std::string> create_preview_file() {
    const auto temp_dir = system_temp_dir();
    if (!temp_dir) {
        return temp_dir.reason();
    }
    auto created = platform::create_private_file(*temp_dir, platform::preview_file_prefix,
                                                 platform::preview_file_suffix);
    if (!created) {
        return created.reason();
    }
    const std::string path =
        encode_native_path(
            QDir::toNativeSeparators(QFileInfo(native_to_qt(*created)).absoluteFilePath()))
            .toStdString();
    // Recorded as this run's, so that the next start removes it when this run is killed.
    platform::record_run_entry(path);
    return path;
}

Result<> write_page_into(const std::string& path, const PageWriter& write_page) {
    QFile file(native_to_qt(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly)) {
        return Failure{file.errorString().toStdString()};
    }
    PreviewFileSink sink(file);
    write_page(sink);
    const bool page_written = sink.finish();
    const bool flushed = page_written && file.flush();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError) {
        return Failure{page_written ? file.errorString().toStdString() : sink.failure()};
    }
    return {};
}

Result<std::string> write_preview_file(const PageWriter& write_page) {
    Result<std::string> path = create_preview_file();
    if (!path) {
        return path;
    }
    if (Result<> written = write_page_into(*path, write_page); !written) {
        QFile::remove(native_to_qt(*path));
        return written.reason();
    }
    return path;
}

std::string file_url(const std::string& absolute_path) {
    return QUrl::fromLocalFile(native_to_qt(absolute_path)).toEncoded().toStdString();
}
