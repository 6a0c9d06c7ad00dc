#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// The toolkit's own file dialogs remember the folders they showed (lastVisited, history, view
// mode) in the user settings that every Qt program shares: ~/.config/QtProject.conf, or the
// registry key HKCU\Software\QtProject on Windows. Orvane keeps no settings, so for as long as
// an object of this class lives, whatever a dialog stores there is taken back when it goes:
// the dialogs' group is restored as it was found, and a store that held nothing before is
// removed.
class ToolkitSettingsKept {
public:
    ToolkitSettingsKept();
    ~ToolkitSettingsKept();
    ToolkitSettingsKept(const ToolkitSettingsKept&) = delete;
    ToolkitSettingsKept& operator=(const ToolkitSettingsKept&) = delete;

private:
    bool store_was_empty_;
    QMap<QString, QVariant> dialog_values_;
};
