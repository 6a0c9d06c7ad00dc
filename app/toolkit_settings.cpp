#include "app/toolkit_settings.h"

#include <QFile>
#include <QSettings>

namespace {

const QString organization = QStringLiteral("QtProject");
const QString dialog_group = QStringLiteral("FileDialog");

// The user's own store only, not the system-wide one behind it.
struct UserSettings : QSettings {
    UserSettings() : QSettings(QSettings::UserScope, organization) { setFallbacksEnabled(false); }
};

// Removes the store itself once nothing is left in it: the file, or the registry key.
void remove_empty_store(QSettings& settings) {
    settings.sync();
    if (!settings.allKeys().isEmpty()) {
        return;
    }
#ifdef Q_OS_WIN
    QSettings software(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat);
    software.remove(organization);
#else
    QFile::remove(settings.fileName());
#endif
}

}  // namespace

ToolkitSettingsKept::ToolkitSettingsKept() {
    UserSettings settings;
    store_was_empty_ = settings.allKeys().isEmpty();
    settings.beginGroup(dialog_group);
    for (const QString& key : settings.allKeys()) {
        dialog_values_.insert(key, settings.value(key));
    }
}

ToolkitSettingsKept::~ToolkitSettingsKept() {
    UserSettings settings;
    settings.remove(dialog_group);
    settings.beginGroup(dialog_group);
    for (auto value = dialog_values_.cbegin(); value != dialog_values_.cend(); ++value) {
        settings.setValue(value.key(), value.value());
    }
    settings.endGroup();
    if (store_was_empty_) {
        remove_empty_store(settings);
    }
}
