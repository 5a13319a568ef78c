#pragma once
// What the program sets up process-wide before its main window exists.
class QApplication;

namespace startup {

// Before the application object: a write to a pipe whose reader has gone
// (standard error through a pager that ended, say) fails instead of ending
// the program silently at its next log line.
void prepareProcess();

// Plug-in folder beside the program, the system's proxy settings, the
// browser's global settings, UTF-8 as the locale's text codec, and an
// application that ends when the exit sequence says so rather than when its
// last window closes (the exit closes the window before its paced steps run).
void prepareApplication(QApplication& app);

// The main window shown and the event loop run until the exit sequence
// ends; the program's exit code.
int runMainWindow(QApplication& app);

}  // namespace startup
