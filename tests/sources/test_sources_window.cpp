// The window's sources: folder and archive by dialog and by drop, the extraction
// directory's life, and the drag overlay.

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QStorageInfo>
#include <QtTest>
#include <zlib.h>

#include "app/startup.h"
#include "app/orvane.h"
#include "app/orvane_test_access.h"
#include "tests/support/window_widgets.h"
#include "app/worker_mode.h"
#include "app/theme.h"
#include "extraction_fixture.h"
#include "platform/native_path.h"
#include "platform/run_record.h"
#include "tests/support/modal_answerer.h"
#include "tests/support/step_watch.h"
#include "tests/support/temp_variable.h"
#include "zip_builder.h"
#include "platform/system.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Everything of the window that adopting a source may change.
struct WindowState {
    // The text, list and step fields are read from the widgets, while selected_folder,
    // temp_extract_dir and xml_files come from the window's own members through OrvaneProbe. A
    // change on one side alone therefore shows too.
    QString label;
    int label_max_height;
    bool load_enabled;
    bool view_enabled;
    std::optional<QString> selected_folder;
    std::optional<QString> temp_extract_dir;
    QStringList xml_files;
    QStringList items;
    int current_row;
    QStringList step_sheets;

    // Takes the snapshot at the moment of construction and keeps copies, so an earlier one can be
    // compared with the window later. A test that expects a single difference edits that field of
    // the copy before comparing.
    explicit WindowState(const Orvane& w)
        : label(folder_label(w)->text()),
          label_max_height(folder_label(w)->maximumHeight()),
          load_enabled(load_button(w)->isEnabled()),
          view_enabled(view_button(w)->isEnabled()),
          selected_folder(OrvaneProbe::selected_folder(w)),
          temp_extract_dir(OrvaneProbe::temp_extract_dir(w)),
          xml_files(OrvaneProbe::xml_files(w)),
          current_row(file_list(w)->currentRow()) {
        for (int row = 0; row < file_list(w)->count(); ++row) {
            items << file_list(w)->item(row)->text();
        }
        // Two sheets for each of the four steps, number first and then title. The window's step
        // state is seen only through these style sheets.
        for (int step = 1; step <= 4; ++step) {
            step_sheets << step_number(w, step)->styleSheet() << step_title(w, step)->styleSheet();
        }
    }

    // Compares member by member, so a field added above takes part in all the comparisons without
    // further work.
    bool operator==(const WindowState&) const = default;
};

// Both widgets of a step have to match the theme's sheets for the state; a number and a title that
// disagree match no state.
bool shows(const Orvane& window, int step, StepState state) {
    return step_number(window, step)->styleSheet() == theme::step_badge_sheet(state) &&
           step_title(window, step)->styleSheet() == theme::step_title_sheet(state);
}

// A window whose list shows a loaded source with a selected item.
void fake_loaded_list(Orvane& window, const QString& folder) {
    OrvaneProbe::set_xml_files(
        window, {folder + QStringLiteral("/a.xml"), folder + QStringLiteral("/b.xml")});
    file_list(window)->addItems({QStringLiteral("a.xml"), QStringLiteral("b.xml")});
    // Row 1 is the second item, so a selection that survives differs both from none (-1) and from
    // the first row.
    file_list(window)->setCurrentRow(1);
    view_button(window)->setEnabled(true);
    window._update_step_status(2, StepState::Completed);
    window._update_step_status(3, StepState::Completed);
    window._update_step_status(4, StepState::Active);
}

// Answers one file dialog after noting how it was opened.
struct DialogSeen {
    QString caption;
    QStringList filters;
    QString selected_filter;
    QFileDialog::Options options;
    QWidget* parent = nullptr;
};

// An archive that takes seconds to extract: a small member, 1 GiB of zeros (about 1 MB
// stored), and another small member.
std::string slow_archive() {
    // 1024 chunks of 1 MiB make 2^30 bytes, which still fits the 32-bit size recorded for the
    // member below.
    constexpr std::size_t chunk = std::size_t{1} << 20;
    constexpr std::size_t chunks = 1024;
    const std::string zeros(chunk, '\0');
    z_stream stream{};
    // Negative window bits make zlib write raw deflate data without its own header and trailer,
    // which is the form a ZIP member holds.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string buffer(chunk, '\0');
    // One call has to take the whole input and flush it completely; there is no loop for a full
    // output buffer. That holds for zeros, whose compressed form is far smaller than the 1 MiB
    // buffer.
    const auto deflate_chunk = [&](const std::string& input, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        deflate(&stream, flush);
        // avail_out is the space left over, so the difference is the number of bytes written.
        return buffer.substr(0, buffer.size() - stream.avail_out);
    };
    // After a full flush the compressor starts afresh, so every later chunk compresses alike.
    std::string payload = deflate_chunk(zeros, Z_FULL_FLUSH);
    const std::string repeated = deflate_chunk(zeros, Z_FULL_FLUSH);
    // Starts at 2, because the first chunk and one copy of the repeated one are already counted: 1
    // + 1 + 1022 = 1024 chunks. Only two of them are really compressed, which keeps building the
    // archive quick.
    for (std::size_t i = 2; i < chunks; ++i) {
        payload += repeated;
    }
    // Finishing with no input writes the closing block, without which the stream would have no
    // end.
    payload += deflate_chunk(std::string(), Z_FINISH);
    deflateEnd(&stream);
    const uLong chunk_crc =
        crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(chunk));
    uLong crc = chunk_crc;
    for (std::size_t i = 1; i < chunks; ++i) {
        // Extends the checksum by one more chunk from the two checksums alone, so the 1 GiB need
        // never exist in memory. After 1023 rounds it covers all 1024 chunks.
        crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(chunk));
    }
    // The payload is already compressed, so the checksum and size of the uncompressed data have to
    // be given by hand. They must be right, or the member would fail for another reason than the
    // one under test.
    return build_zip({{"a.xml", "<a/>"},
                      BuiltMember("zeros.bin", "", 8)
                          .with_payload(payload)
                          .with_recorded_crc(static_cast<std::uint32_t>(crc))
                          .with_recorded_size(static_cast<std::uint32_t>(chunk * chunks)),
                      {"c.xml", "<c/>"}});
}

enum class Drag { Enter, Move, Leave, Drop };
enum class Route {
    Direct,   // straight to the handlers: each handler's own decision shows
    Toolkit,  // through QApplication: a move or drop reaches only the target of an accepted enter
};

// Sends one drag event carrying `data` and returns whether it ended accepted. It starts
// out as `preset`, so that a handler that neither accepts nor ignores shows too.
bool send_drag(Orvane& window, Drag kind, const QMimeData* data, Route route = Route::Direct,
               bool preset = false) {
    const QPoint at(20, 20);
    std::unique_ptr<QEvent> event;
    switch (kind) {
    case Drag::Enter:
        event = std::make_unique<QDragEnterEvent>(at, Qt::CopyAction, data, Qt::LeftButton,
                                                  Qt::NoModifier);
        break;
    case Drag::Move:
        event = std::make_unique<QDragMoveEvent>(at, Qt::CopyAction, data, Qt::LeftButton,
                                                 Qt::NoModifier);
        break;
    case Drag::Leave: event = std::make_unique<QDragLeaveEvent>(); break;
    case Drag::Drop:
        event = std::make_unique<QDropEvent>(QPointF(at), Qt::CopyAction, data, Qt::LeftButton,
                                             Qt::NoModifier);
        break;
    }
    // Presetting the opposite of the expected answer makes a check prove that the handler decided:
    // with a preset of true, a result of false can only come from an explicit refusal.
    event->setAccepted(preset);
    if (route == Route::Direct) {
        // event() is protected in QWidget but public in QObject, so the cast makes it callable,
        // and the virtual call still reaches the window's own handlers.
        static_cast<QObject&>(window).event(event.get());
    } else {
        // QApplication remembers which widget accepted the enter and sends later moves, leaves and
        // drops there, as in a real drag.
        QApplication::sendEvent(&window, event.get());
    }
    return event->isAccepted();
}

DialogSeen cancel_next_dialog() {
    DialogSeen seen;
    // The dialog call blocks in an event loop of its own, and the zero timer fires inside that
    // loop. The timer therefore has to be set before the dialog is opened.
    QTimer::singleShot(0, [&seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->selectedNameFilter(),
                dialog->options(), dialog->parentWidget()};
        dialog->reject();
    });
    return seen;
}

}  // namespace

class SourcesWindowTest : public QObject {
    Q_OBJECT

public:
    // The window's long steps start this test program again as their worker.
    static void initMain() { serve_as_worker_if_started_as_one(); }

private:
    std::unique_ptr<QTemporaryDir> tmp_;       // the system temporary directory of one test
    // Kept apart from tmp_, so that what a test finds under tmp_ was put there by the window and
    // not by the test's own archives.
    std::unique_ptr<QTemporaryDir> fixtures_;  // archives and folders the user picks
    // Alive through every test, so that an unexpected message box fails a check instead of
    // blocking the run.
    std::unique_ptr<ModalAnswerer> answerer_;
    // The number of message boxes cleanup() accepts. It is zero for each test until
    // verify_failure_message() raises it to one.
    qsizetype expected_messages_ = 0;
    QByteArray saved_tmpdir_;

    // Returns bare names, not paths; callers put them under tmp_ with filePath(). An empty list
    // means that no extraction left a directory behind.
    QStringList extraction_dirs() const {
        return QDir(tmp_->path())
            .entryList({QStringLiteral("orvane_*")}, QDir::Dirs | QDir::Hidden);
    }

    QString fixture(const QString& name) const { return fixtures_->filePath(name); }

    QString archive(const QString& name, const std::vector<BuiltMember>& members) const {
        write_bytes(fixture(name), build_zip(members));
        return fixture(name);
    }

    // A folder entry, a document inside it and one beside it, so the extracted tree is always
    // b.xml, docs/ and docs/a.xml.
    QString good_archive(const QString& name = QStringLiteral("good.zip")) const {
        return archive(name, {{"docs/", ""}, {"docs/a.xml", "<a/>"}, {"b.xml", "<b/>"}});
    }

    // Only the third member carries a wrong checksum. The first two are sound, so the extraction
    // fails after it has already written files.
    QString broken_archive() const {
        return archive(QStringLiteral("broken.zip"),
                       {{"one.xml", "1"},
                        {"two.xml", "2"},
                        BuiltMember("three.xml", "3").with_recorded_crc(0xDEADBEEFu)});
    }

    QString folder(const QString& name) const {
        QDir().mkpath(fixture(name));
        return fixture(name);
    }

    // Call it once after the single failure a test provokes. It also tells cleanup() to accept
    // that one message, and does so before the first check, since a failing check leaves this
    // function at once.
    void verify_failure_message(const ModalAnswerer& answerer, const Orvane& window) {
        expected_messages_ = 1;
        QCOMPARE(answerer.messages.size(), 1);
        const auto& message = answerer.messages.first();
        QCOMPARE(message.icon, QMessageBox::Critical);
        QCOMPARE(message.title, QStringLiteral("エラー"));
        // The text must go on after the fixed heading: a message with the heading alone and no
        // reason does not pass.
        QVERIFY2(
            message.text.startsWith(QStringLiteral("ZIPファイルの展開に失敗しました:\n")) &&
                message.text.size() > QStringLiteral("ZIPファイルの展開に失敗しました:\n").size(),
            qPrintable(message.text));
        QCOMPARE(message.parent, &window);
    }

private slots:
    void init() {
        // Read before it is overwritten below, because cleanup() puts this value back for the next
        // test.
        saved_tmpdir_ = qgetenv(temp_dir_variable);
        tmp_ = std::make_unique<QTemporaryDir>();
        fixtures_ = std::make_unique<QTemporaryDir>();
        // Set only after both directories exist. QTemporaryDir follows this variable, so an
        // earlier change would place fixtures_ inside tmp_ and its files would be found among the
        // window's.
        qputenv(temp_dir_variable, encode_native_path(tmp_->path()));
        answerer_ = std::make_unique<ModalAnswerer>();
        expected_messages_ = 0;
    }

    void cleanup() {
        // The count has to be read before the answerer is destroyed. A test that answers its
        // dialogs itself has none by now and counts as having shown what was expected.
        const qsizetype shown = answerer_ ? answerer_->messages.size() : expected_messages_;
        answerer_.reset();
        qputenv(temp_dir_variable, saved_tmpdir_);
        tmp_.reset();
        fixtures_.reset();
        // Stands last because a failing comparison returns at once, which would skip restoring the
        // variable and removing the directories.
        QCOMPARE(shown, expected_messages_);
    }

    void dialogs_are_opened_as_intended() {
        answerer_.reset();  // these dialogs are answered here
        Orvane window;
        const DialogSeen& folder_dialog = cancel_next_dialog();
        window.select_folder();
        QCOMPARE(folder_dialog.caption, QStringLiteral("XMLファイルが入ったフォルダを選択"));
        // Compares the complete option set, so an additional option fails the check as well as a
        // missing one.
        QCOMPARE(folder_dialog.options, QFileDialog::Options(QFileDialog::ShowDirsOnly));
        QCOMPARE(folder_dialog.parent, &window);
        const DialogSeen& zip_dialog = cancel_next_dialog();
        window.select_zip();
        QCOMPARE(zip_dialog.caption, QStringLiteral("XMLファイルが入ったZIPファイルを選択"));
        QCOMPARE(zip_dialog.filters, (QStringList{QStringLiteral("ZIP Files (*.zip)"),
                                                  QStringLiteral("All Files (*.*)")}));
        QCOMPARE(zip_dialog.selected_filter, QStringLiteral("ZIP Files (*.zip)"));
        QCOMPARE(zip_dialog.parent, &window);
    }

    void zip_source_is_extracted_and_adopted() {
        Orvane window;
        // Starts from a loaded list, so that the empty list, the disabled view button and the
        // inactive step 4 checked below are changes made by the adoption and not the state of a
        // new window.
        fake_loaded_list(window, QStringLiteral("/old"));
        // A height other than 60 beforehand proves that adopting the archive sets it.
        folder_label(window)->setMaximumHeight(20);
        ModalAnswerer& answerer = *answerer_;
        answerer.queue_dialog_answer(good_archive());
        window.select_zip();
        QVERIFY(answerer.messages.isEmpty());
        QCOMPARE(extraction_dirs().size(), 1);
        // The window keeps the directory in the system's notation.
        const QString dir = QDir::toNativeSeparators(tmp_->filePath(extraction_dirs().first()));
        // The same directory is recorded twice: as the source to read from and as the one to
        // remove later.
        QCOMPARE(OrvaneProbe::temp_extract_dir(window), std::optional<QString>(dir));
        QCOMPARE(OrvaneProbe::selected_folder(window), std::optional<QString>(dir));
        QCOMPARE(tree_of(dir), (QStringList{"b.xml", "docs/", "docs/a.xml"}));
        QCOMPARE(folder_label(window)->text(), QStringLiteral("ZIP: good.zip"));
        QCOMPARE(folder_label(window)->maximumHeight(), 60);
        QVERIFY(load_button(window)->isEnabled());
        QVERIFY(!view_button(window)->isEnabled());
        QVERIFY(OrvaneProbe::xml_files(window).isEmpty());
        QCOMPARE(file_list(window)->count(), 0);
        QVERIFY(shows(window, 1, StepState::Completed));
        QVERIFY(shows(window, 2, StepState::Active));
        QVERIFY(shows(window, 3, StepState::Completed));  // left as it was
        QVERIFY(shows(window, 4, StepState::Inactive));   // the selection went with the list
        // Placed after the other checks, so that Wine leaves out only the test of the directory's
        // access rights.
        QSKIP_UNDER_WINE(WINE_ACCESS_LISTS);
        QVERIFY(
            platform::test_support::only_the_user_may_use(encode_native_path(dir).toStdString()));
    }

    // An encrypted archive asks for its password, the input hidden, again after a wrong one
    // (saying so above the field); cancelling leaves the window as a cancelled extraction does.
    void encrypted_archive_asks_for_its_password_data() {
        // A null string cancels the input while an empty one is confirmed as it is, so QString()
        // and "" are different answers here.
        QTest::addColumn<QStringList>("answers");  // a null one cancels
        QTest::addColumn<bool>("adopted");
        QTest::newRow("right password") << QStringList{"ひみつ pass"} << true;
        // The wrong password is the beginning of the right one, so a comparison that stopped early
        // would show.
        QTest::newRow("wrong, then right") << QStringList{"ひみつ", "ひみつ pass"} << true;
        QTest::newRow("empty, then right") << QStringList{"", "ひみつ pass"} << true;
        QTest::newRow("cancelled") << QStringList{QString()} << false;
        QTest::newRow("wrong, then cancelled") << QStringList{"pass", QString()} << false;
    }

    void encrypted_archive_asks_for_its_password() {
        QFETCH(QStringList, answers);
        QFETCH(bool, adopted);
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        // Only a.xml is encrypted. One such member is enough for the question, and b.xml has to be
        // extracted along with it.
        answerer.queue_dialog_answer(archive(
            QStringLiteral("secret.zip"),
            {BuiltMember("a.xml", "<a/>", 8).with_password("ひみつ pass"), {"b.xml", "<b/>"}}));
        for (const QString& answer : answers) {
            // Queued before select_zip(), which returns only when the whole exchange is over.
            answerer.queue_input_answer(answer);
        }
        window.select_zip();
        QVERIFY(answerer.messages.isEmpty());
        // As many questions as answers: none was asked after the right password or after a cancel.
        QCOMPARE(answerer.inputs.size(), answers.size());
        const QString request =
            QStringLiteral("パスワード付きのZIPファイルです。パスワードを入力してください。");
        for (qsizetype i = 0; i < answerer.inputs.size(); ++i) {
            const ModalAnswerer::Input& input = answerer.inputs[i];
            // The line about a wrong password depends on the answer before. After "ひみつ" the second
            // question carries it; after an empty answer the plain request comes again, and the
            // first question is always plain.
            QCOMPARE(input.label, i == 0 || answers[i - 1].isEmpty()
                                      ? request
                                      : QStringLiteral("パスワードが違います。\n") + request);
            QCOMPARE(input.echo, QLineEdit::Password);
            QCOMPARE(input.ok_text, QStringLiteral("OK"));
            QCOMPARE(input.cancel_text, QStringLiteral("キャンセル"));
        }
        if (adopted) {
            QCOMPARE(extraction_dirs().size(), 1);
            QCOMPARE(tree_of(*OrvaneProbe::selected_folder(window)),
                     (QStringList{"a.xml", "b.xml"}));
            QCOMPARE(folder_label(window)->text(), QStringLiteral("ZIP: secret.zip"));
        } else {
            // After a cancel no directory is left and nothing is adopted. No failure message
            // appears either, as checked above.
            QVERIFY(extraction_dirs().isEmpty());
            QVERIFY(!OrvaneProbe::temp_extract_dir(window));
            QVERIFY(!OrvaneProbe::selected_folder(window));
            QVERIFY(!load_button(window)->isEnabled());
        }
    }

    // A download wrapping per-notice archives: the archives inside are extracted beside
    // themselves and their documents listed with their stylesheets. An encrypted one takes the
    // password given for the download.
    void nested_archives_are_extracted_and_listed_data() {
        QTest::addColumn<QString>("password");  // of the download and its archives; empty: none
        QTest::newRow("plain") << QString();
        QTest::newRow("encrypted, one password") << QStringLiteral("ひみつ");
    }
    void nested_archives_are_extracted_and_listed() {
        QFETCH(QString, password);
        // Works on its own copy of the member and returns it unchanged when the row has no
        // password, so both rows build their archives by the same code.
        const auto protect = [&password](BuiltMember member) {
            return password.isEmpty() ? member : member.with_password(password.toStdString());
        };
        // Returns the archive as bytes, to be stored as a member of the download. The document
        // names its stylesheet, and only the document is encrypted.
        const auto per_notice = [&](const std::string& name) {
            return build_zip(
                {protect({name + ".xml",
                          "<?xml-stylesheet type=\"text/xsl\" href=\"" + name + ".xsl\"?><a/>", 8}),
                 {name + ".xsl", "<xsl:stylesheet version=\"1.0\"/>"}});
        };
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        // A single answer is queued although the download and both inner archives are encrypted,
        // so the one password has to serve for all of them.
        if (!password.isEmpty()) {
            answerer.queue_input_answer(password);
        }
        window.process_zip_file(archive(
            QStringLiteral("download.zip"),
            {protect({"通知A.zip", per_notice("a")}), protect({"通知B.zip", per_notice("b")})}));
        QVERIFY(answerer.messages.isEmpty());
        QVERIFY(OrvaneProbe::selected_folder(window));
        // The window keeps the path in the system's notation, while the relative paths below are
        // built with forward slashes.
        const QString dir = QDir::fromNativeSeparators(*OrvaneProbe::selected_folder(window));
        // Each inner archive stays where it is and gets a folder beside it, named without the
        // suffix.
        QCOMPARE(tree_of(dir), (QStringList{"通知A.zip", "通知A/", "通知A/a.xml", "通知A/a.xsl",
                                            "通知B.zip", "通知B/", "通知B/b.xml", "通知B/b.xsl"}));
        window.load_xml_files();
        QVERIFY(answerer.messages.isEmpty());
        QStringList listed;
        for (int row = 0; row < file_list(window)->count(); ++row) {
            const QListWidgetItem* item = file_list(window)->item(row);
            // The item shows only the file name; the full path is in its user data. Listing both
            // shows which folder each document came from, and the missing .xsl entries show that
            // stylesheets are not documents of their own.
            listed << item->text() + " " +
                          QDir(dir).relativeFilePath(
                              QDir::fromNativeSeparators(item->data(Qt::UserRole).toString()));
        }
        QCOMPARE(listed, (QStringList{"a.xml 通知A/a.xml", "b.xml 通知B/b.xml"}));
    }

    // The dialog does not look at the suffix; the content decides.
    void archive_without_zip_suffix_is_adopted() {
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        answerer.queue_dialog_answer(archive(QStringLiteral("data.bin"), {{"a.xml", "<a/>"}}));
        window.select_zip();
        QCOMPARE(folder_label(window)->text(), QStringLiteral("ZIP: data.bin"));
        QCOMPARE(extraction_dirs().size(), 1);
    }

#ifndef Q_OS_WIN  // Windows names cannot hold < or >, without which no name reads as markup.
    // A name that reads as markup is shown as the characters it is made of.
    void markup_in_a_name_is_shown_as_text_data() {
        QTest::addColumn<bool>("zip");
        QTest::newRow("archive") << true;
        QTest::newRow("folder") << false;
    }
    void markup_in_a_name_is_shown_as_text() {
        QFETCH(bool, zip);
        // The tag asks for large red text. If the label read the name as rich text, the character
        // after it would be drawn in red.
        const QString name = QStringLiteral("<font color=red size=6>赤");
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        if (zip) {
            answerer.queue_dialog_answer(archive(name + ".zip", {{"a.xml", "<a/>"}}));
            window.select_zip();
        } else {
            answerer.queue_dialog_answer(folder(name));
            window.select_folder();
        }
        // Only the end is compared, because an archive's label starts with "ZIP: " and a folder's
        // with the path that leads to it.
        QVERIFY2(folder_label(window)->text().endsWith(name + (zip ? ".zip" : "")),
                 qPrintable(folder_label(window)->text()));
        window.show();
        const QImage shown = folder_label(window)->grab().toImage();
        int red = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb pixel = shown.pixel(x, y);
                // Counts strongly red pixels only: (255, 0, 0) counts, while black, white and the
                // greys between them do not.
                red += qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80 ? 1 : 0;
            }
        }
        QCOMPARE(red, 0);
    }
#endif

    void zip_then_folder_removes_the_extraction_dir() {
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        answerer.queue_dialog_answer(good_archive());
        window.select_zip();
        // Read now, because the record is cleared as soon as the folder is adopted.
        const QString dir = *OrvaneProbe::temp_extract_dir(window);
        answerer.queue_dialog_answer(folder(QStringLiteral("docs")));
        window.select_folder();
        QVERIFY(!QFileInfo::exists(dir));
        QVERIFY(extraction_dirs().isEmpty());
        QCOMPARE(OrvaneProbe::temp_extract_dir(window), std::nullopt);
        QCOMPARE(OrvaneProbe::selected_folder(window),
                 std::optional<QString>(fixture(QStringLiteral("docs"))));
        QCOMPARE(folder_label(window)->text(),
                 QDir::toNativeSeparators(fixture(QStringLiteral("docs"))));
        QVERIFY(shows(window, 1, StepState::Completed));
        QVERIFY(shows(window, 2, StepState::Active));
    }

    void folder_source_adoption() {
        Orvane window;
        fake_loaded_list(window, QStringLiteral("/old"));
        folder_label(window)->setMaximumHeight(20);
        // Adoption tests nothing: not even that the folder exists.
        window.process_folder(QStringLiteral("/no/such/folder/"));
        QCOMPARE(OrvaneProbe::selected_folder(window),
                 std::optional<QString>(QStringLiteral("/no/such/folder/")));
        QCOMPARE(folder_label(window)->text(),
                 QDir::toNativeSeparators(QStringLiteral("/no/such/folder")));
        QCOMPARE(folder_label(window)->maximumHeight(), 60);
        QVERIFY(load_button(window)->isEnabled());
        QVERIFY(!view_button(window)->isEnabled());
        QVERIFY(OrvaneProbe::xml_files(window).isEmpty());
        QCOMPARE(file_list(window)->count(), 0);
        QVERIFY(shows(window, 1, StepState::Completed));
        QVERIFY(shows(window, 2, StepState::Active));
        QVERIFY(shows(window, 3, StepState::Completed));
        QVERIFY(shows(window, 4, StepState::Inactive));
        // A root has nothing left to cut, so the label must show the separator and not become
        // empty.
        window.process_folder(QStringLiteral("/"));
        QCOMPARE(folder_label(window)->text(), QDir::toNativeSeparators(QStringLiteral("/")));
    }

    void two_zips_in_a_row_keep_one_extraction_dir() {
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        answerer.queue_dialog_answer(good_archive());
        window.select_zip();
        const QString first = *OrvaneProbe::temp_extract_dir(window);
        // Another file name, so that the label proves the second archive was adopted. The contents
        // are the same and could not show it.
        answerer.queue_dialog_answer(good_archive(QStringLiteral("second.zip")));
        window.select_zip();
        QVERIFY(!QFileInfo::exists(first));
        QCOMPARE(extraction_dirs().size(), 1);
        // The new directory never takes over the old name, so a path kept from the first archive
        // cannot lead into the second.
        QVERIFY(*OrvaneProbe::temp_extract_dir(window) != first);
        QCOMPARE(folder_label(window)->text(), QStringLiteral("ZIP: second.zip"));
    }

    void cancelled_dialog_changes_nothing_data() {
        QTest::addColumn<bool>("folder_dialog");
        QTest::newRow("folder dialog") << true;
        QTest::newRow("zip dialog") << false;
    }

    void cancelled_dialog_changes_nothing() {
        QFETCH(bool, folder_dialog);
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        answerer.queue_dialog_answer(good_archive());
        window.select_zip();
        // Fills in everything a source change would reset, so that an unwanted reset after the
        // cancel shows in the comparison.
        fake_loaded_list(window, *OrvaneProbe::temp_extract_dir(window));
        const WindowState before(window);
        const QStringList dirs = extraction_dirs();
        answerer.queue_dialog_answer(QString());
        if (folder_dialog) {
            window.select_folder();
        } else {
            window.select_zip();
        }
        // One dialog for the archive and one for the cancelled choice. Without this check, a
        // dialog that never opened would pass as one that changed nothing.
        QCOMPARE(answerer.dialog_captions.size(), 2);
        QVERIFY(WindowState(window) == before);
        QCOMPARE(extraction_dirs(), dirs);
        // The record alone is not enough: the files extracted before must still be there.
        QVERIFY(!tree_of(*OrvaneProbe::temp_extract_dir(window)).isEmpty());
    }

    // After a failed attempt only the temporary storage has changed.
    void failed_archive_keeps_the_previous_state_data() {
        QTest::addColumn<QString>("previous");
        QTest::newRow("no source") << "none";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a zip archive") << "zip";
    }

    void failed_archive_keeps_the_previous_state() {
        QFETCH(QString, previous);
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        if (previous == QLatin1String("folder")) {
            answerer.queue_dialog_answer(folder(QStringLiteral("docs")));
            window.select_folder();
            fake_loaded_list(window, fixture(QStringLiteral("docs")));
        } else if (previous == QLatin1String("zip")) {
            answerer.queue_dialog_answer(good_archive());
            window.select_zip();
            fake_loaded_list(window, *OrvaneProbe::temp_extract_dir(window));
        }
        const std::optional<QString> previous_dir = OrvaneProbe::temp_extract_dir(window);
        WindowState expected(window);
        // The one difference allowed: the old extraction directory is removed before the new
        // archive is tried, and its record goes with it. For the other two rows the field is empty
        // already.
        expected.temp_extract_dir.reset();
        answerer.queue_dialog_answer(broken_archive());
        window.select_zip();

        verify_failure_message(answerer, window);
        QVERIFY(answerer.messages.first().text.contains(
            QStringLiteral("「three.xml」: CRC-32が一致しません")));
        // Label, buttons, list, selection and steps are all as they were, even though the archive
        // behind them may be gone.
        QVERIFY(WindowState(window) == expected);
        QVERIFY(extraction_dirs().isEmpty());
        if (previous == QLatin1String("none")) {
            QVERIFY(!load_button(window)->isEnabled());
            QCOMPARE(OrvaneProbe::selected_folder(window), std::nullopt);
        } else if (previous == QLatin1String("folder")) {
            QCOMPARE(OrvaneProbe::selected_folder(window),
                     std::optional<QString>(fixture(QStringLiteral("docs"))));
            QCOMPARE(folder_label(window)->text(),
                     QDir::toNativeSeparators(fixture(QStringLiteral("docs"))));
        } else {
            // The previous archive's directory is gone, yet it is still the source.
            QCOMPARE(OrvaneProbe::selected_folder(window), previous_dir);
            QVERIFY(!QFileInfo::exists(*previous_dir));
            QCOMPARE(folder_label(window)->text(), QStringLiteral("ZIP: good.zip"));
            QVERIFY(load_button(window)->isEnabled());
        }
    }

    // The first two members are written before the third fails its CRC-32; the message
    // comes while they are still there, and they go with the directory after it.
    void crc_failure_of_the_third_member_removes_the_first_two() {
        answerer_.reset();  // the message is answered here
        Orvane window;
        QStringList seen_during_message;
        QString message;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // The timer goes on ticking while the archive is extracted, as no message box exists
            // yet. It acts only once the box is open, from inside the box's own event loop.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The directories are read before the box is closed, because closing it lets the
                // failure path go on to remove them.
                for (const QString& dir : extraction_dirs()) {
                    seen_during_message += tree_of(tmp_->filePath(dir));
                }
                message = box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start(5);
        QVERIFY(!window.extract_zip_files(broken_archive()));
        // three.xml is there as well: a member's data is written before its checksum can be
        // judged.
        QCOMPARE(seen_during_message, (QStringList{"one.xml", "three.xml", "two.xml"}));
        QVERIFY(message.contains(QStringLiteral("three.xml")));
        QVERIFY(extraction_dirs().isEmpty());
        QCOMPARE(OrvaneProbe::temp_extract_dir(window), std::nullopt);
        QCOMPARE(OrvaneProbe::selected_folder(window), std::nullopt);
    }

    void file_that_is_no_archive_fails() {
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        answerer.queue_dialog_answer(good_archive());
        window.select_zip();
        // Kept from the first archive, to show below that its directory goes even though the new
        // file is refused.
        const QString previous = *OrvaneProbe::temp_extract_dir(window);
        write_bytes(fixture(QStringLiteral("notes.txt")), "not an archive\n");
        answerer.queue_dialog_answer(fixture(QStringLiteral("notes.txt")));
        window.select_zip();
        verify_failure_message(answerer, window);
        QVERIFY(extraction_dirs().isEmpty());
        QVERIFY(!QFileInfo::exists(previous));
    }

    // A ZIP bomb ends in the usual failure, before its members fill the temporary directory.
    void zip_bomb_is_refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("description");
        QTest::newRow("overlapping entries")
            << "overlap"
            << "「zeros.bin」: データが他のメンバーのデータと重なっています";
        QTest::newRow("more than half the free space") << "space"
                                                       << "展開すると約";
    }

    void zip_bomb_is_refused() {
        QFETCH(QString, kind);
        QFETCH(QString, description);
        const QString bomb = fixture(QStringLiteral("bomb.zip"));
        if (kind == QLatin1String("overlap")) {
            // One mebibyte of zeros, which compresses to very little. The row expects the refusal
            // to name zeros.bin and its overlap with another member's data.
            write_bytes(bomb,
                        build_zip({{"zeros.bin", std::string(1 << 20, '\0'), 8}}, {0, 0, 0, 0}));
        } else {
            std::vector<BuiltMember> members;
            const auto available =
                static_cast<std::uint64_t>(QStorageInfo(tmp_->path()).bytesAvailable());
            // A whole member more than half, so that free space coming and going cannot matter.
            for (std::uint64_t recorded = 0; recorded <= available / 2 + 0xF0000000u;
                 recorded += 0xF0000000u) {
                // The name uses the count so far, so the members are m0, m1 and so on and never
                // collide.
                members.push_back(BuiltMember("m" + std::to_string(members.size()), "", 8)
                                      .with_recorded_size(0xF0000000u));
            }
            write_bytes(bomb, build_zip(members));
        }
        Orvane window;
        answerer_->queue_dialog_answer(bomb);
        window.select_zip();
        verify_failure_message(*answerer_, window);
        // Only the beginning is compared, since the size in the second row's message depends on
        // the disk.
        QVERIFY2(answerer_->messages.first().text.startsWith(
                     QStringLiteral("ZIPファイルの展開に失敗しました:\n") + description),
                 qPrintable(answerer_->messages.first().text));
        QVERIFY(extraction_dirs().isEmpty());
        QCOMPARE(OrvaneProbe::temp_extract_dir(window), std::nullopt);
    }

    void extraction_dir_that_cannot_be_created() {
        Orvane window;
        // Changed after the window exists and to a path that was never created. The archive itself
        // still goes to fixtures_, so only making the extraction directory can fail.
        qputenv(temp_dir_variable, encode_native_path(tmp_->filePath(QStringLiteral("missing"))));
        ModalAnswerer& answerer = *answerer_;
        const WindowState before(window);
        window.process_zip_file(good_archive());
        verify_failure_message(answerer, window);
        QVERIFY(answerer.messages.first().text.contains(
            QStringLiteral("一時フォルダを作成できません")));
        // Unlike the other failures, this one has no earlier archive whose directory would go, so
        // the state is equal without any exception.
        QVERIFY(WindowState(window) == before);
    }

    // While the worker extracts, the window serves its event loop and refuses drops; the
    // dialog comes after half a second with the members done. Cancelling leaves the window as
    // if the archive had never been chosen; a worker that dies is a failed extraction.
    void slow_extraction_data() {
        QTest::addColumn<int>("then");
        // The column is an int because the enum is not declared as a metatype here; the test casts
        // it back.
        QTest::newRow("cancelled") << static_cast<int>(StepWatch::Then::Cancel);
#if defined(Q_OS_LINUX)  // where the test can find its worker
        QTest::newRow("worker killed from outside")
            << static_cast<int>(StepWatch::Then::KillWorker);
#endif
    }
    void slow_extraction() {
        QFETCH(int, then);
        Orvane window;
        ModalAnswerer& answerer = *answerer_;
        answerer.queue_dialog_answer(folder(QStringLiteral("docs")));
        window.select_folder();
        fake_loaded_list(window, fixture(QStringLiteral("docs")));
        // The source is a folder, so no extraction directory is recorded. The final comparison
        // therefore needs no exception for one.
        const WindowState before(window);
        write_bytes(fixture(QStringLiteral("slow.zip")), slow_archive());
        // Stays empty if the timer never fires, so a drop that was not tried cannot be taken for
        // one that was refused.
        std::optional<bool> drop_accepted;
        QMimeData drop_data;
        drop_data.setUrls({QUrl::fromLocalFile(fixture(QStringLiteral("docs")))});

        // What select_zip does once its dialog has answered: the dialog's own making is no
        // part of the wait.
        window.cleanup_temp_files();
        // As the user meets it: shown, its fonts loaded.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A drop while the extraction runs.
        QTimer::singleShot(100, [&] {
            // Preset as accepted, so the window has to refuse the drag actively. The callback runs
            // in the event loop that is served during process_zip_file().
            drop_accepted = send_drag(window, Drag::Enter, &drop_data, Route::Direct, true);
        });
        StepWatch watch(static_cast<StepWatch::Then>(then));
        // The big member under way: the first is done and told.
        watch.hold_worker_when([&](qint64) {
            // The worker writes the members in order, so the file zeros.bin appears only after
            // a.xml is finished. Holding it there makes the progress seen by the dialog
            // predictable.
            const QStringList dirs = extraction_dirs();
            return !dirs.isEmpty() &&
                   QFile::exists(tmp_->filePath(dirs.first() + QStringLiteral("/zeros.bin")));
        });
        // Returns only when the extraction has ended, so all that happens meanwhile has to be set
        // up above.
        window.process_zip_file(fixture(QStringLiteral("slow.zip")));

        QVERIFY(watch.dialog_after_ms.has_value());
        // Slightly below the half second, because a timer may fire a little early.
        QVERIFY2(*watch.dialog_after_ms >= 495,
                 qPrintable(QString::number(*watch.dialog_after_ms)));
        QCOMPARE(watch.label, QStringLiteral("ZIPファイルを展開しています…"));
        QCOMPARE(watch.cancel_text, QStringLiteral("キャンセル"));
        QVERIFY(watch.modal);
        QCOMPARE(drop_accepted, std::optional<bool>(false));
        // No worker may outlive the step, whether it was cancelled or killed.
        QVERIFY(child_processes().empty());
        QVERIFY(extraction_dirs().isEmpty());
        if (static_cast<StepWatch::Then>(then) == StepWatch::Then::KillWorker) {
            verify_failure_message(answerer, window);
            // A killed process ends by signal 9, and the message names that number.
            QVERIFY(answerer.messages.first().text.endsWith(
                QStringLiteral("作業用のプロセスが異常終了しました（シグナル 9）")));
        }
        QVERIFY(WindowState(window) == before);
        // A worker slow to start may not have told the member count yet when the dialog is
        // acted on.
        QSKIP_UNDER_WINE(WINE_PROMPT_PROCESSES);
        // Three members, of which a.xml is done while zeros.bin is held.
        QCOMPARE(watch.bar_maximum, 3);
        QCOMPARE(watch.bar_value, 1);
        // The longest stretch in which the window did not serve its event loop. Extracting in the
        // window's own process would make it far longer.
        QVERIFY2(watch.longest_gap_ms < 100, qPrintable(QString::number(watch.longest_gap_ms)));
    }

    // A quick extraction shows no dialog.
    void quick_extraction_shows_no_dialog() {
        QSKIP_UNDER_WINE(WINE_PROMPT_PROCESSES);
        Orvane window;
        // This watch neither cancels nor kills; it only notes whether a dialog appeared.
        StepWatch watch(StepWatch::Then::Wait);
        QVERIFY(window.extract_zip_files(good_archive()));
        QVERIFY(!watch.dialog_after_ms.has_value());
        QCOMPARE(tree_of(*OrvaneProbe::temp_extract_dir(window)),
                 (QStringList{"b.xml", "docs/", "docs/a.xml"}));
    }

    void vanished_extraction_dir_stays_recorded() {
        QSKIP_UNDER_WINE(WINE_POSIX_DELETE);
        Orvane window;
        window.process_zip_file(good_archive());
        const QString dir = *OrvaneProbe::temp_extract_dir(window);
        // Removed behind the window's back, as a system clearing its temporary files might do.
        QVERIFY(QDir(dir).removeRecursively());
        window.cleanup_temp_files();
        // With nothing there to remove, the record is left alone. The next archive replaces it, so
        // the old path does no harm to the extraction that follows.
        QCOMPARE(OrvaneProbe::temp_extract_dir(window), std::optional<QString>(dir));
        window.process_zip_file(good_archive());
        QVERIFY(*OrvaneProbe::temp_extract_dir(window) != dir);
        QCOMPARE(extraction_dirs().size(), 1);
    }

    void cleanup_forgets_a_directory_it_cannot_remove() {
        if (platform::running_as_administrator()) {
            QSKIP("root may remove entries of a read-only directory");
        }
        Orvane window;
        window.process_zip_file(
            archive(QStringLiteral("locked.zip"), {{"locked/f", "x"}, {"other", "y"}}));
        const QString dir = *OrvaneProbe::temp_extract_dir(window);
        // Deleting an entry needs write permission on the directory that holds it. Without it,
        // locked/f cannot be removed, and so neither can the directories above it.
        QVERIFY(QFile::setPermissions(dir + QStringLiteral("/locked"),
                                      QFile::ReadOwner | QFile::ExeOwner));
        ModalAnswerer& answerer = *answerer_;
        window.cleanup_temp_files();
        QVERIFY(answerer.messages.isEmpty());
        // The record is dropped although the directory is still there, so no later cleanup tries
        // it again, and the user is not told.
        QCOMPARE(OrvaneProbe::temp_extract_dir(window), std::nullopt);
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/locked/f")));
        // Gives the write permission back, without which the test's own temporary directory could
        // not be removed in cleanup().
        QFile::setPermissions(dir + QStringLiteral("/locked"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The exit cleanup the window registered: every preview file on its own, then the
    // extraction directory.
    void normal_end_leaves_nothing_behind() {
        Orvane window;
        window.process_zip_file(good_archive());
        for (int i = 0; i < 5; ++i) {
            const QString preview = tmp_->filePath(QStringLiteral("preview_%1.html").arg(i));
            write_bytes(preview, "<html></html>");
            OrvaneProbe::record_temp_html_file(window, preview);
            // A path that never existed, recorded in the middle of the list. The previews after it
            // must still be removed, so one missing file may not end the cleanup.
            if (i == 1) {
                OrvaneProbe::record_temp_html_file(window,
                                                   tmp_->filePath(QStringLiteral("vanished.html")));
            }
        }
        // Runs while the window is still alive, so its record can be checked afterwards.
        run_exit_cleanup();
        platform::end_run_records();
        QVERIFY(extraction_dirs().isEmpty());
        QCOMPARE(OrvaneProbe::temp_extract_dir(window), std::nullopt);
        QVERIFY(QDir(tmp_->path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    }

    void drop_data() {
        QTest::addColumn<QStringList>("items");  // fixture names, or URLs of the web
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<QString>("adopted");  // "folder", "archive" or "" (refused)
        QTest::addColumn<QString>("label");    // the fixture's name, or the label's text

        QTest::newRow("folder") << QStringList{"docs"} << true << "folder"
                                << "docs";
        // Only the first item decides. A folder with a file after it is adopted, while the same
        // two in the other order are refused.
        QTest::newRow("folder first, file after")
            << QStringList{"docs", "notes.txt"} << true << "folder"
            << "docs";
        QTest::newRow("file first, folder after") << QStringList{"notes.txt", "docs"} << false << ""
                                                  << "";
        // A folder is recognised before the suffix is looked at, so x.zip is adopted as a folder
        // and not opened as an archive.
        QTest::newRow("folder named x.zip") << QStringList{"x.zip"} << true << "folder"
                                            << "x.zip";
        QTest::newRow("archive") << QStringList{"a.zip"} << true << "archive"
                                 << "ZIP: a.zip";
        QTest::newRow("capital suffix") << QStringList{"A.ZIP"} << true << "archive"
                                        << "ZIP: A.ZIP";
        QTest::newRow("archive first, folder after")
            << QStringList{"a.zip", "docs"} << true << "archive"
            << "ZIP: a.zip";
        // drop() does create a valid archive under this name; it is refused for its name alone.
        QTest::newRow("name that is only the suffix") << QStringList{".zip"} << false << ""
                                                      << "";
        QTest::newRow("xml file") << QStringList{"a.xml"} << false << ""
                                  << "";
        QTest::newRow("web link") << QStringList{"https://example.com/a.zip"} << false << ""
                                  << "";
        QTest::newRow("missing") << QStringList{"gone.zip"} << false << ""
                                 << "";
    }

    // Enter, move and drop with the same data, on a window whose source is an archive.
    void drop() {
        QFETCH(QStringList, items);
        QFETCH(bool, acceptable);
        QFETCH(QString, adopted);
        QFETCH(QString, label);
        QList<QUrl> urls;
        for (const QString& item : items) {
            urls << (item.startsWith(QLatin1String("https:")) ? QUrl(item)
                                                              : QUrl::fromLocalFile(fixture(item)));
        }
        // A folder's label is its full path, which is known only once the fixture directory
        // exists, so the row holds just the name.
        if (adopted == QLatin1String("folder")) {
            label = QDir::toNativeSeparators(fixture(label));
        }
        folder(QStringLiteral("docs"));
        folder(QStringLiteral("x.zip"));
        good_archive(QStringLiteral("a.zip"));
        // On a file system that ignores letter case this is the same file as a.zip. The contents
        // are equal, so the rows hold either way.
        good_archive(QStringLiteral("A.ZIP"));
        good_archive(QStringLiteral(".zip"));
        write_bytes(fixture(QStringLiteral("a.xml")), "<a/>");
        write_bytes(fixture(QStringLiteral("notes.txt")), "notes");

        Orvane window;
        window.process_zip_file(good_archive(QStringLiteral("current.zip")));
        const QString current_dir = *OrvaneProbe::temp_extract_dir(window);
        fake_loaded_list(window, current_dir);
        WindowState unchanged(window);
        // A drop that carries URLs removes the current archive's directory even when it is
        // refused, so a refusal is compared with everything but that record.
        unchanged.temp_extract_dir.reset();

        QMimeData data;
        data.setUrls(urls);
        QCOMPARE(send_drag(window, Drag::Enter, &data, Route::Direct, !acceptable), acceptable);
        QCOMPARE(OrvaneProbe::is_dragging(window), acceptable);
        // The window is never shown here, so isVisible() would always be false. isVisibleTo()
        // tells whether the overlay would show together with the window.
        QCOMPARE(drag_overlay(window)->isVisibleTo(&window), acceptable);
        QCOMPARE(send_drag(window, Drag::Move, &data, Route::Direct, !acceptable), acceptable);
        QCOMPARE(OrvaneProbe::is_dragging(window), acceptable);

        // The toolkit delivers no drop after a refused move, but one whose item changed
        // meanwhile is handled all the same.
        ModalAnswerer& answerer = *answerer_;
        // The preset is again the opposite of what is expected, so the handler has to set the
        // answer itself.
        QCOMPARE(send_drag(window, Drag::Drop, &data, Route::Direct, adopted.isEmpty()),
                 !adopted.isEmpty());
        QVERIFY(!OrvaneProbe::is_dragging(window));
        QVERIFY(!drag_overlay(window)->isVisibleTo(&window));
        QVERIFY(answerer.messages.isEmpty());
        // Every drop that carries a URL ends the current archive's directory.
        QVERIFY(!QFileInfo::exists(current_dir));
        if (adopted.isEmpty()) {
            QVERIFY(WindowState(window) == unchanged);
            QVERIFY(extraction_dirs().isEmpty());
            return;
        }
        QCOMPARE(folder_label(window)->text(), label);
        QCOMPARE(file_list(window)->count(), 0);
        QVERIFY(shows(window, 2, StepState::Active));
        if (adopted == QLatin1String("folder")) {
            // The folder is kept as the URL gives it, with forward slashes; only the label is
            // turned into the system's notation.
            QCOMPARE(OrvaneProbe::selected_folder(window),
                     std::optional<QString>(urls.first().toLocalFile()));
            QCOMPARE(OrvaneProbe::temp_extract_dir(window), std::nullopt);
            QVERIFY(extraction_dirs().isEmpty());
        } else {
            QCOMPARE(extraction_dirs().size(), 1);
            // An adopted archive is read from the directory it was extracted to, so both records
            // name the same place.
            QCOMPARE(OrvaneProbe::selected_folder(window), OrvaneProbe::temp_extract_dir(window));
        }
    }

    // Every proposed action, whatever the modifiers made of it, ends as a copy in all three
    // handlers; a source that offers no copy at all is refused.
    void drops_are_copies_data() {
        QTest::addColumn<Qt::DropActions>("possible");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("accepted");
        const std::pair<const char*, Qt::DropActions> offers[] = {
            {"copy", Qt::CopyAction},
            {"copy|move", Qt::CopyAction | Qt::MoveAction},
            {"copy|link", Qt::CopyAction | Qt::LinkAction},
            {"copy|move|link", Qt::CopyAction | Qt::MoveAction | Qt::LinkAction},
            {"copy|move|target move", Qt::CopyAction | Qt::MoveAction | Qt::TargetMoveAction},
            {"move", Qt::MoveAction},
            {"link", Qt::LinkAction},
            {"move|link", Qt::MoveAction | Qt::LinkAction},
        };
        const std::pair<const char*, Qt::KeyboardModifiers> modifier_sets[] = {
            {"none", Qt::NoModifier},
            {"shift", Qt::ShiftModifier},
            {"ctrl", Qt::ControlModifier},
            {"alt", Qt::AltModifier},
            {"ctrl+shift", Qt::ControlModifier | Qt::ShiftModifier},
            {"meta", Qt::MetaModifier},
        };
        // Eight offers with six modifier sets make 48 rows. The five offers that include a copy
        // give 30 accepted rows; the other 18 are refused.
        for (const auto& [offer, possible] : offers) {
            for (const auto& [modifier_name, modifiers] : modifier_sets) {
                QTest::addRow("%s, %s", offer, modifier_name)
                    << possible << modifiers << possible.testFlag(Qt::CopyAction);
            }
        }
    }

    void drops_are_copies() {
        QFETCH(Qt::DropActions, possible);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, accepted);
        const QString dropped = folder(QStringLiteral("docs"));
        Orvane window;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        const QPoint at(20, 20);
        // Qt works out the proposed action from the offered actions and the modifiers when the
        // event is built, so shift can propose a move where no modifier proposes a copy.
        QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, modifiers);
        QDragMoveEvent move(at, possible, &data, Qt::LeftButton, modifiers);
        QDropEvent drop(QPointF(at), possible, &data, Qt::LeftButton, modifiers);
        // Enter and move events derive from QDropEvent, so one loop can handle all three, in the
        // order of a real drag.
        for (QDropEvent* event : std::initializer_list<QDropEvent*>{&enter, &move, &drop}) {
            event->setAccepted(!accepted);
            static_cast<QObject&>(window).event(event);
            QCOMPARE(event->isAccepted(), accepted);
            if (accepted) {
                // The source learns the action from this value. If it read move here, the source
                // could delete the folder that was only meant to be read.
                QCOMPARE(event->dropAction(), Qt::CopyAction);
            }
        }
        QCOMPARE(OrvaneProbe::selected_folder(window),
                 accepted ? std::optional<QString>(dropped) : std::nullopt);
    }

    void drop_without_urls_is_refused_and_removes_nothing() {
        Orvane window;
        window.process_zip_file(good_archive());
        const WindowState before(window);
        QMimeData data;
        // Text that looks like a path is not a URL and is not treated as one.
        data.setText(QStringLiteral("/some/path"));
        QVERIFY(!send_drag(window, Drag::Enter, &data, Route::Direct, true));
        QVERIFY(!drag_overlay(window)->isVisibleTo(&window));
        QVERIFY(!send_drag(window, Drag::Drop, &data, Route::Direct, true));
        // Without a URL the drop is refused before anything is removed, so the extraction
        // directory and its record both survive.
        QVERIFY(WindowState(window) == before);
        QCOMPARE(extraction_dirs().size(), 1);
    }

    void dropped_archive_that_fails_is_still_accepted() {
        Orvane window;
        window.process_zip_file(good_archive());
        const QString previous = *OrvaneProbe::temp_extract_dir(window);
        ModalAnswerer& answerer = *answerer_;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(broken_archive())});
        // Accepting means that the window took the drop, not that the extraction succeeded; the
        // failure is reported by the message instead.
        QVERIFY(send_drag(window, Drag::Drop, &data));
        verify_failure_message(answerer, window);
        QVERIFY(!QFileInfo::exists(previous));
        QVERIFY(extraction_dirs().isEmpty());
        QCOMPARE(folder_label(window)->text(), QStringLiteral("ZIP: good.zip"));
    }

    // The removal comes before the path is examined, so what lay inside is gone.
    void drop_from_inside_the_extraction_dir_data() {
        QTest::addColumn<QString>("inside");
        // The text is appended to the extraction directory's path, so an empty one drops that
        // directory itself.
        QTest::newRow("the directory itself") << "";
        QTest::newRow("a folder in it") << "/docs";
        QTest::newRow("an archive in it") << "/inner.zip";
    }

    void drop_from_inside_the_extraction_dir() {
        QFETCH(QString, inside);
        Orvane window;
        const std::string inner = build_zip({{"x.xml", "<x/>"}});
        window.process_zip_file(
            archive(QStringLiteral("outer.zip"), {{"docs/a.xml", "<a/>"}, {"inner.zip", inner}}));
        const QString dir = *OrvaneProbe::temp_extract_dir(window);
        WindowState unchanged(window);
        unchanged.temp_extract_dir.reset();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dir + inside)});
        // The enter is accepted because the path still exists; only the drop removes it. The same
        // data is therefore refused one step later.
        QVERIFY(send_drag(window, Drag::Enter, &data));
        QVERIFY(!send_drag(window, Drag::Drop, &data, Route::Direct, true));
        QVERIFY(WindowState(window) == unchanged);
        // The window still names the removed directory as its source, as after a failed archive.
        QCOMPARE(OrvaneProbe::selected_folder(window), std::optional<QString>(dir));
        QVERIFY(extraction_dirs().isEmpty());
    }

    void overlay_follows_the_drag() {
        folder(QStringLiteral("docs"));
        Orvane window;
        // The overlay's real visibility is checked here, and a child is visible only when its
        // window is shown.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(drag_overlay(window)->geometry(), QRect(0, 0, 450, 680));
        QVERIFY(!drag_overlay(window)->isVisible());
        QCOMPARE(drag_overlay(window)->text(), QStringLiteral("ここにドロップして読み込み"));
        QCOMPARE(drag_overlay(window)->alignment(), Qt::AlignCenter);

        QMimeData good;
        good.setUrls({QUrl::fromLocalFile(fixture(QStringLiteral("docs")))});
        QMimeData bad;
        bad.setUrls({QUrl(QStringLiteral("https://example.com/"))});
        // All events go through the toolkit, so a move or leave arrives only as a real drag would
        // deliver it.
        const auto enter = [&window](const QMimeData& data) {
            send_drag(window, Drag::Enter, &data, Route::Toolkit);
        };
        const auto move = [&window](const QMimeData& data) {
            return send_drag(window, Drag::Move, &data, Route::Toolkit);
        };
        const auto leave = [&window] {
            send_drag(window, Drag::Leave, nullptr, Route::Toolkit);
        };

        enter(bad);
        QVERIFY(!drag_overlay(window)->isVisible());
        // A leave after a refused enter must not bring up the overlay.
        leave();
        QVERIFY(!drag_overlay(window)->isVisible());
        enter(good);
        QVERIFY(drag_overlay(window)->isVisible());
        // The point is the middle of the 450 by 680 window. childAt() returns the topmost child
        // there, so the overlay has to lie above the others.
        QCOMPARE(window.childAt(225, 340), drag_overlay(window));  // above every other widget
        QVERIFY(move(good));
        // A refused move does not hide the overlay, because the drag is still over the window; it
        // stays until the leave or the drop.
        QVERIFY(!move(bad));
        QVERIFY(drag_overlay(window)->isVisible());
        leave();
        QVERIFY(!drag_overlay(window)->isVisible());
        QVERIFY(!OrvaneProbe::is_dragging(window));
        enter(good);
        QVERIFY(drag_overlay(window)->isVisible());
        QVERIFY(OrvaneProbe::is_dragging(window));
        send_drag(window, Drag::Drop, &good, Route::Toolkit);
        QVERIFY(!drag_overlay(window)->isVisible());
        QCOMPARE(drag_overlay(window)->geometry(), QRect(0, 0, 450, 680));
    }

    void overlay_shows_and_hides_once() {
        Orvane window;
        // Hiding before anything was shown has to be harmless, since a leave or drop may come
        // without an accepted enter.
        window._hide_drag_feedback();
        QVERIFY(!OrvaneProbe::is_dragging(window));
        window._show_drag_feedback();
        folder_button(window)->raise();
        window._show_drag_feedback();  // already shown: not raised again
        // raise() moves a widget to the end of its parent's child list. The button is still last,
        // so the second call did not raise the overlay again.
        QCOMPARE(window.children().last(), folder_button(window));
        QVERIFY(OrvaneProbe::is_dragging(window));
        window._hide_drag_feedback();
        window._hide_drag_feedback();
        QVERIFY(!OrvaneProbe::is_dragging(window));
        // isHidden() looks at the overlay's own flag and works although the window was never
        // shown.
        QVERIFY(drag_overlay(window)->isHidden());
    }
};

// These tests need a full QApplication for their widgets and dialogs. This macro creates it, after
// calling initMain() of the class.
QTEST_MAIN(SourcesWindowTest)
#include "test_sources_window.moc"
