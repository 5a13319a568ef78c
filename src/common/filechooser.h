#pragma once
// Folder and file choosers go through one seam, so that tests answer them
// without a person. The default opens Qt's dialogs.
#include <QFileDialog>
#include <QString>
#include <QStringList>

class FileChooser {
 public:
  virtual ~FileChooser();
  // An existing folder; empty when the choice was cancelled.
  virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                    QFileDialog::Options options);
  // Files to open, in the dialog's order; empty when cancelled.
  virtual QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter);
};

// The chooser in use; never null.
FileChooser* fileChooser();
// Replaces the chooser in use (null restores the dialogs); returns the one before.
FileChooser* setFileChooser(FileChooser* chooser);
