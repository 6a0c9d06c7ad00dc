// A path the program is started with: adopted as a drop of it would be, and an XML file
// opens its folder with that file selected.

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/orvane.h"
#include "app/orvane_test_access.h"
#include "tests/support/window_widgets.h"
#include "app/worker_mode.h"
#include "platform/native_path.h"
#include "tests/support/modal_answerer.h"
#include "tests/support/temp_variable.h"
#include "zip_builder.h"

namespace {

// Missing parent folders are made first, so writing "様式/b.XML" also creates 様式.
void write_file(const QString& path, const QByteArray& content) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Reads the path stored under Qt::UserRole in the first selected row and gives its file name
// without the folder. With nothing selected the result is a null string, which equals the empty
// expectation of the folder and archive rows.
QString selected_name(const Orvane& window) {
    const QList<QListWidgetItem*> selected = file_list(window)->selectedItems();
    return selected.isEmpty()
               ? QString()
               : QFileInfo(selected.first()->data(Qt::UserRole).toString()).fileName();
}

}  // namespace

// Drives an Orvane window through open_given_path and reads the outcome from its widgets. Each
// test makes its ModalAnswerer before the window and fails if that collected a message, as a path
// is to be adopted or ignored without a dialog.
class GivenPathTest : public QObject {
    Q_OBJECT

public:
    // QTest calls initMain before it creates the application object, so a process started as a
    // worker is dealt with before any window or test exists.
    static void initMain() { serve_as_worker_if_started_as_one(); }

private slots:
    void init() {
        saved_tmpdir_ = qgetenv(temp_dir_variable);
        // The temporary directory and the scratch root are separate folders, so what the window
        // puts into the first cannot turn up among the sources in the second.
        tmp_ = std::make_unique<QTemporaryDir>();
        qputenv(temp_dir_variable, encode_native_path(tmp_->path()));
        root_ = std::make_unique<QTemporaryDir>();
        const QString folder = root_->filePath(QStringLiteral("申請書類 2026"));
        write_file(folder + QStringLiteral("/a.xml"), "<a/>");
        write_file(folder + QStringLiteral("/様式/b.XML"), "<b/>");
        write_file(folder + QStringLiteral("/c.xml"), "<c/>");
        write_file(folder + QStringLiteral("/notes.txt"), "text");
        write_file(root_->filePath(QStringLiteral("届出.zip")),
                   QByteArray::fromStdString(build_zip({{"d.xml", "<d/>"}})));
    }
    void cleanup() {
        qputenv(temp_dir_variable, saved_tmpdir_);
        tmp_.reset();
        root_.reset();
    }

    void adopts_what_a_drop_would_and_selects_a_given_document_data() {
        QTest::addColumn<QString>("given");  // relative to the scratch root
        QTest::addColumn<QString>("label_end");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("selected");
        const QString folder = QStringLiteral("申請書類 2026");
        // A folder or an archive only becomes the chosen source: the list stays empty, though the
        // load button is enabled. A given document fills the list at once.
        QTest::newRow("folder") << folder << folder << QStringList() << QString();
        QTest::newRow("archive") << "届出.zip"
                                 << "ZIP: 届出.zip" << QStringList() << QString();
        // The list covers subfolders and goes by file name: 様式/b.XML stands between a.xml and
        // c.xml, although by its path it would come last.
        QTest::newRow("document") << folder + "/c.xml" << folder
                                  << QStringList{"a.xml", "b.XML", "c.xml"} << "c.xml";
        // The source is the document's own folder, 様式, so the files of the folder above are not
        // listed.
        QTest::newRow("document below, suffix in capitals")
            << folder + "/様式/b.XML"
            << "様式" << QStringList{"b.XML"} << "b.XML";
        // The label must end with the folder's name and not with "様式/..", so the path is resolved
        // before its folder is taken.
        QTest::newRow("document through a path with . and ..")
            << folder + "/様式/../a.xml" << folder << QStringList{"a.xml", "b.XML", "c.xml"}
            << "a.xml";
    }
    void adopts_what_a_drop_would_and_selects_a_given_document() {
        QFETCH(QString, given);
        QFETCH(QString, label_end);
        QFETCH(QStringList, listed);
        QFETCH(QString, selected);
        ModalAnswerer answerer;
        Orvane window;
        window.open_given_path(root_->filePath(given));
        QVERIFY(answerer.messages.isEmpty());
        QVERIFY2(folder_label(window)->text().endsWith(label_end),
                 qPrintable(folder_label(window)->text()));
        QVERIFY(load_button(window)->isEnabled());
        QStringList items;
        // Only file names are compared, as the scratch root has a different path on each run.
        for (int row = 0; row < file_list(window)->count(); ++row) {
            items << QFileInfo(file_list(window)->item(row)->data(Qt::UserRole).toString())
                         .fileName();
        }
        QCOMPARE(items, listed);
        QCOMPARE(selected_name(window), selected);
        // Viewing needs a selected document, so the button follows the selection.
        QCOMPARE(view_button(window)->isEnabled(), !selected.isEmpty());
        window.cleanup_all_temp_files();
    }

    // What a drop would refuse leaves the window as it starts.
    void ignores_what_is_no_source_data() {
        QTest::addColumn<QString>("given");
        QTest::newRow("missing") << "無い.xml";
        QTest::newRow("another file") << "申請書類 2026/notes.txt";
        QTest::newRow("empty") << "";
    }
    void ignores_what_is_no_source() {
        QFETCH(QString, given);
        ModalAnswerer answerer;
        Orvane window;
        // Read from the fresh window, so the test does not depend on the wording of the starting
        // label.
        const QString label = folder_label(window)->text();
        // An empty path is passed on as it is, because filePath would turn it into the scratch
        // root, a folder that would be adopted.
        window.open_given_path(given.isEmpty() ? given : root_->filePath(given));
        QVERIFY(answerer.messages.isEmpty());
        QCOMPARE(folder_label(window)->text(), label);
        QVERIFY(!OrvaneProbe::selected_folder(window));
        QVERIFY(!load_button(window)->isEnabled());
    }

private:
    QByteArray saved_tmpdir_;
    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<QTemporaryDir> root_;
};

QTEST_MAIN(GivenPathTest)
#include "test_given_path.moc"
