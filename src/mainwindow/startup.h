#pragma once
// What the program sets up process-wide before its main window exists.
class QApplication;

namespace startup {

// Plug-in folder beside the program, the system's proxy settings, the
// browser's global settings, UTF-8 as the locale's text codec, and an
// application that ends when the exit sequence says so rather than when its
// last window closes (the exit closes the window before its paced steps run).
void prepareApplication(QApplication& app);

// The main window shown and the event loop run until the exit sequence
// ends; the program's exit code.
int runMainWindow(QApplication& app);

}  // namespace startup
