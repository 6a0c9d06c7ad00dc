// The toolkit's file dialogs store what they showed in the settings every Qt program shares;
// Orvane keeps no settings, so after its dialogs that store is as it was.
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/orvane.h"
#include "app/worker_mode.h"
#include "tests/support/modal_answerer.h"

namespace {

// The user's configuration folder of this test run, set before any settings are read.
QTemporaryDir& configuration_home() {
    // Created on the first call and kept until the process exits, so each test sees the same
    // folder.
    static QTemporaryDir home;
    return home;
}

using Values = QMap<QString, QVariant>;

Values stored_values() {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    // Without this, allKeys() would also list system-wide values, and the comparison would depend
    // on the machine.
    settings.setFallbacksEnabled(false);
    Values values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

void store(const Values& values) {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    // Emptied first, so that the store holds exactly the given values and no leftovers.
    settings.clear();
    for (auto value = values.cbegin(); value != values.cend(); ++value) {
        settings.setValue(value.key(), value.value());
    }
}

void clear_store() {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.clear();
    // Writes the clearing out now. Left to the destructor, it could bring back the file that is
    // removed below.
    settings.sync();
#ifndef Q_OS_WIN
    QFile::remove(settings.fileName());
#endif
}

}  // namespace

Q_DECLARE_METATYPE(Values)

class ToolkitSettingsTest : public QObject {
    Q_OBJECT

public:
    // Qt Test calls this before it creates the application object, early enough for the variable
    // to decide where settings are kept. The worker check comes first, before the temporary folder
    // is created.
    static void initMain() {
        serve_as_worker_if_started_as_one();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration_home().path()));
    }

private slots:
    void dialogs_leave_the_shared_settings_as_found_data() {
        QTest::addColumn<Values>("before");
        QTest::addColumn<bool>("zip_dialog");
        QTest::addColumn<bool>("answered");
        // Two keys belong to the file dialog and one does not, so both an overwritten dialog value
        // and a store emptied as a whole would show up.
        const Values others{
            {QStringLiteral("FileDialog/lastVisited"), QStringLiteral("file:///other")},
            {QStringLiteral("FileDialog/viewMode"), QStringLiteral("Detail")},
            {QStringLiteral("Other/key"), 7}};
        for (const bool zip : {false, true}) {
            const char* dialog = zip ? "ZIP dialog" : "folder dialog";
            QTest::addRow("%s, nothing stored before", dialog) << Values() << zip << true;
            QTest::addRow("%s, another program's values", dialog) << others << zip << true;
            QTest::addRow("%s cancelled, nothing stored before", dialog)
                << Values() << zip << false;
        }
    }
    void dialogs_leave_the_shared_settings_as_found() {
        QFETCH(Values, before);
        QFETCH(bool, zip_dialog);
        QFETCH(bool, answered);
        clear_store();
        // With nothing to store the set-up writes nothing, so a file found at the end was not put
        // there by store().
        if (!before.isEmpty()) {
            store(before);
        }
        QTemporaryDir chosen;
        QFile archive(chosen.filePath(QStringLiteral("a.zip")));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.close();
        {
            // The block ends the window's life before the store is read, so anything written
            // during its destruction is compared as well.
            ModalAnswerer answerer;
            // Queued before the call that opens the dialog. An empty string stands for cancelling.
            answerer.queue_dialog_answer(
                answered ? (zip_dialog ? archive.fileName() : chosen.path()) : QString());
            Orvane window;
            if (zip_dialog) {
                window.select_zip();  // an empty archive: a message box, answered
            } else {
                window.select_folder();
            }
            // Exactly one dialog must have opened; without one, an unchanged store would prove
            // nothing.
            QCOMPARE(answerer.dialog_captions.size(), 1);
            window.cleanup_all_temp_files();
        }
        QCOMPARE(stored_values(), before);
#ifndef Q_OS_WIN
        if (before.isEmpty()) {
            // An empty settings file reads the same as none, so the folder itself is checked,
            // hidden entries included.
            QCOMPARE(QDir(configuration_home().path())
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
        }
#endif
    }
};

QTEST_MAIN(ToolkitSettingsTest)
#include "test_toolkit_settings.moc"
