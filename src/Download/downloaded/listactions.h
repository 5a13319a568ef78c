#pragma once
// What the lists hand to the desktop and to the player. Addresses and folders
// go to the system's handler through one replaceable opener (tests put their
// own in place); playing goes to whatever the player page registers.
#include <QString>
#include <QUrl>
#include <functional>

namespace listactions {

// The opener used for addresses and folders (default: QDesktopServices).
void setUrlOpener(std::function<bool(const QUrl&)> opener);

// Opens a row's source page: only an http or https address with a host is
// handed on; anything else (file:, javascript:, empty) is refused.
bool openSourcePage(const QString& address);
// The source-page address as it would be opened; invalid when refused.
QUrl sourcePageUrl(const QString& address);

// Opens the folder that holds a file (the path up to its last '/').
bool openFolderOf(const QString& filePath);

// Playing a listed file. The player page registers its handler; until then
// a request is logged and refused.
void setPlayHandler(std::function<void(const QString&)> handler);
bool play(const QString& filePath);

}  // namespace listactions
