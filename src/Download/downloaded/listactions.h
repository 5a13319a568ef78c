#pragma once
// What the lists hand to the desktop and to the player. Addresses and folders
// go to the system's handler through one replaceable opener (tests put their
// own in place); playing goes to whatever the player page registers.
#include <QString>
#include <QUrl>
#include <functional>

class Prompter;

namespace listactions {

// The opener used for addresses and folders (default, and after null:
// QDesktopServices).
void setUrlOpener(std::function<bool(const QUrl&)> opener);

// What the user reads when an address or folder could not be opened.
QString cannotOpenText(const QString& what);

// Opens an address or folder. When the desktop cannot (no handler for it),
// `prompter` tells the user what could not be opened, so they can open it
// themselves; a null prompter tells nobody.
bool openOrTell(const QUrl& url, Prompter* prompter);

// Opens a row's source page: only an http or https address with a host is
// handed on; anything else (file:, javascript:, empty) is refused, and the
// user is told as for an address that could not be opened.
bool openSourcePage(const QString& address, Prompter* prompter = nullptr);
// The source-page address as it would be opened; invalid when refused.
QUrl sourcePageUrl(const QString& address);

// Opens the folder that holds a file (the path up to its last '/').
bool openFolderOf(const QString& filePath, Prompter* prompter = nullptr);

// Playing a listed file. The player page registers its handler; until then
// a request is logged and refused.
void setPlayHandler(std::function<void(const QString&)> handler);
bool play(const QString& filePath);

}  // namespace listactions
