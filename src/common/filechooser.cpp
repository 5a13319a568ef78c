/*
 * Routes folder and file questions through one process-wide pointer, which starts at a static
 * chooser that opens Qt's dialogs. setFileChooser swaps the pointer without taking ownership, so a
 * replacement must live until it is swapped out again.
 */
#include "filechooser.h"

FileChooser::~FileChooser() = default;

QString FileChooser::existingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                       QFileDialog::Options options) {
  return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

QStringList FileChooser::openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

namespace {
FileChooser* dialogs() {
  static FileChooser chooser;
  return &chooser;
}
// Returns the pointer by reference so that setFileChooser can assign to it.
FileChooser*& current() {
  static FileChooser* chooser = dialogs();
  return chooser;
}
}  // namespace

FileChooser* fileChooser() { return current(); }

FileChooser* setFileChooser(FileChooser* chooser) {
  FileChooser* before = current();
  current() = chooser ? chooser : dialogs();
  return before;
}
