#pragma once
// The process-wide settings: every setting is a static member with a current
// value (s_) and a default twin (def_), loaded from and saved to
// "Preferences.xml" in the per-user data folder.
#include <QString>

class Prompter;

class Preferences {
 public:
  // Loads the settings file on the first call; later calls return the same object.
  static Preferences* Instance();

  // Loads the file into the members (seeding it from the shipped copy first).
  // A file that can neither be read nor be moved aside is left alone for the
  // run: the shipped settings are used and nothing is saved over it.
  static void Init();
  // Writes the current values into the "User" section. True when the file
  // was written; otherwise SaveFailedMessage() says why.
  static bool SavePreferences();
  // Saves, and tells through `prompter` when the save failed, unless a
  // failure was told already and no save has succeeded since: one exit
  // saves more than once, and the cause seldom goes away by itself.
  static bool SaveAndTell(Prompter* prompter);
  // Counts as told (the start said the file cannot be used at all).
  static void SaveFailureTold() { m_saveFailureTold = true; }
  // What the user is told at start when the settings file could not be
  // used; empty when it could.
  static QString UnusableMessage();

  // When the download folder is empty, fills the download, conversion and
  // snapshot folders (current and default) with the product's folders under
  // the user's download folder and saves. True when it filled them.
  static bool FillDefaultFolders();
  // Puts the default download and conversion folders in force: the
  // "Default" section's, or the product's folders where that names none.
  static void RestoreDefaultFolders();
  // What the user is told when the last save failed: why, and what to do.
  static QString SaveFailedMessage();
  // The product's folder under the user's download folder, without a trailing '/'.
  static QString DefaultBaseFolder();

  // The path of the writable settings file.
  static QString FilePath();

  static QString s_DownloadPath, def_DownloadPath;
  static QString s_ConvertPath, def_ConvertPath;
  static QString s_SanpshotPath, def_SanpshotPath;
  static QString s_imageFormat, def_imageFormat;
  static int s_MaxtaskNumber, def_MaxtaskNumber;
  static int s_updataTime, def_updataTime;
  static bool s_closeToTray, def_closeToTray;
  static bool s_showCloseTipWindow, def_showCloseTipWindow;
  static bool s_showDeleteWindow, def_showDeleteWindow;
  static bool s_showSucessWindow, def_showSucessWindow;

 private:
  Preferences();
  static Preferences* m_singleton;
  static QString m_unusable;  // why the file could not be read at the last Init
  static QString m_saveError;  // why the last save failed
  static bool m_saveFailureTold;
};
