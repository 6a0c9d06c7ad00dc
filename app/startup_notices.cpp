/*
 * Builds the Japanese console text that names each missing optional library and the command that
 * installs it.
 */
#include "app/startup_notices.h"

std::string startup_notices(bool xslt_available, bool webengine_available) {
    std::string notices;
    if (!xslt_available) {
        // Every line ends in its own newline, so the two pairs can follow each other.
        notices += "警告: libxsltがインストールされていません。XSLT変換機能は使用できません。\n";
        notices += "インストール: sudo apt-get install libxml2-dev libxslt1-dev\n";
    }
    if (!webengine_available) {
        notices += "情報: Qt WebEngine Widgetsがインストールされていません。\n";
        notices += "より良いHTML表示が必要な場合は: sudo apt-get install libqt6webenginewidgets6\n";
    }
    return notices;
}
