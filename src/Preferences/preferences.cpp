#include "preferences.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QStandardPaths>

#include "common/appdatafile.h"
#include "common/datafilenotice.h"
#include "common/prompter.h"
#include "common/xmlfile.h"

QString Preferences::s_DownloadPath, Preferences::def_DownloadPath;
QString Preferences::s_ConvertPath, Preferences::def_ConvertPath;
QString Preferences::s_SanpshotPath, Preferences::def_SanpshotPath;
QString Preferences::s_imageFormat = "jpg", Preferences::def_imageFormat = "jpg";
int Preferences::s_MaxtaskNumber = 5, Preferences::def_MaxtaskNumber = 5;
int Preferences::s_updataTime = 1, Preferences::def_updataTime = 7;
bool Preferences::s_closeToTray = true, Preferences::def_closeToTray = true;
bool Preferences::s_showCloseTipWindow = true, Preferences::def_showCloseTipWindow = true;
bool Preferences::s_showDeleteWindow = true, Preferences::def_showDeleteWindow = true;
bool Preferences::s_showSucessWindow = true, Preferences::def_showSucessWindow = true;
Preferences* Preferences::m_singleton = nullptr;
QString Preferences::m_unusable;
QString Preferences::m_saveError;
bool Preferences::m_saveFailureTold = false;

namespace {

const char kFileName[] = "Preferences.xml";
const char kUser[] = "User";
const char kDefault[] = "Default";

enum class Kind { Text, Number, Flag };

// One row per key: its XML name, kind and the two members it fills.
struct Key {
  const char* name;
  Kind kind;
  void* current;
  void* fallback;
};

const Key kKeys[] = {
    {"DownloadPath", Kind::Text, &Preferences::s_DownloadPath, &Preferences::def_DownloadPath},
    {"ConvertPath", Kind::Text, &Preferences::s_ConvertPath, &Preferences::def_ConvertPath},
    {"MaxTasks", Kind::Number, &Preferences::s_MaxtaskNumber, &Preferences::def_MaxtaskNumber},
    {"ShowDeleteAgain", Kind::Flag, &Preferences::s_showDeleteWindow, &Preferences::def_showDeleteWindow},
    {"ShowCloseAgain", Kind::Flag, &Preferences::s_showCloseTipWindow, &Preferences::def_showCloseTipWindow},
    {"ShowDownSuccess", Kind::Flag, &Preferences::s_showSucessWindow, &Preferences::def_showSucessWindow},
    {"Updata", Kind::Number, &Preferences::s_updataTime, &Preferences::def_updataTime},
    {"CloseToTray", Kind::Flag, &Preferences::s_closeToTray, &Preferences::def_closeToTray},
    {"SanpShotPath", Kind::Text, &Preferences::s_SanpshotPath, &Preferences::def_SanpshotPath},
    {"SanpShotFormat", Kind::Text, &Preferences::s_imageFormat, &Preferences::def_imageFormat},
};

const Key* findKey(const QString& name) {
  for (const Key& key : kKeys)
    if (name == QLatin1String(key.name)) return &key;
  return nullptr;
}

void store(const Key& key, void* member, const QString& text) {
  switch (key.kind) {
    case Kind::Text: *static_cast<QString*>(member) = text; break;
    case Kind::Number: *static_cast<int*>(member) = text.toInt(nullptr, 10); break;
    case Kind::Flag: *static_cast<bool*>(member) = text == QLatin1String("true"); break;
  }
}

QString textOf(const Key& key, const void* member) {
  switch (key.kind) {
    case Kind::Text: return *static_cast<const QString*>(member);
    case Kind::Number: return QString::number(*static_cast<const int*>(member));
    case Kind::Flag: return *static_cast<const bool*>(member) ? "true" : "false";
  }
  return {};
}

// A complete settings document holding the built-in values, for when neither
// the user's file nor the shipped copy can be used.
QDomDocument builtInDocument() {
  QDomDocument document;
  QDomElement root = document.createElement("Preferences");
  document.appendChild(root);
  for (const char* sectionName : {kUser, kDefault}) {
    QDomElement section = document.createElement(sectionName);
    root.appendChild(section);
    const bool user = sectionName == kUser;
    for (const Key& key : kKeys) {
      QDomElement element = document.createElement(key.name);
      element.appendChild(document.createTextNode(textOf(key, user ? key.current : key.fallback)));
      section.appendChild(element);
    }
  }
  return document;
}

// Makes sure the user's settings file exists: from the shipped copy, or
// else (or when the shipped copy was no use either) from the built-in values.
void ensureFile(const QString& path, bool builtIn) {
  if (QFile::exists(path)) return;
  if (!builtIn && appdata::seedFromShipped(kFileName)) return;
  xmlfile::save(path, builtInDocument());
}

// Only a file with a "User" section can keep the settings: saving fills
// that section and nothing else, so without it every change would be lost.
QString missingUserSection(const QDomDocument& document) {
  return document.documentElement().firstChildElement(kUser).isNull() ? QStringLiteral("has no User section")
                                                                       : QString();
}

// Loads the user's file. One that is damaged, nested absurdly deep, has
// no "User" section or cannot be read is moved aside (never deleted) and
// replaced by the shipped copy, or by the built-in values when that is no
// better. `unreadable` says why when the file can be neither read nor moved.
bool loadDocument(const QString& path, QDomDocument* document, QString* unreadable = nullptr) {
  for (const bool builtIn : {false, false, true}) {
    ensureFile(path, builtIn);
    const xmlfile::LoadResult loaded = xmlfile::loadShaped(path, document, missingUserSection);
    if (loaded == xmlfile::LoadResult::Loaded) return true;
    if (loaded == xmlfile::LoadResult::Unreadable && unreadable) *unreadable = xmlfile::unreadableReason(path);
    if (loaded != xmlfile::LoadResult::Damaged) return false;
  }
  return false;
}

}  // namespace

Preferences::Preferences() { Init(); }

Preferences* Preferences::Instance() {
  if (!m_singleton) m_singleton = new Preferences;
  return m_singleton;
}

QString Preferences::FilePath() { return appdata::folder() + "/" + kFileName; }

void Preferences::Init() {
  QDomDocument document;
  m_unusable.clear();
  m_saveFailureTold = false;
  if (!loadDocument(FilePath(), &document, &m_unusable)) {
    if (m_unusable.isEmpty()) return;
    // The settings the program came with, read only: the user's file cannot
    // be read, and what it holds must not be overwritten with them.
    if (xmlfile::load(appdata::shippedPath(kFileName), &document) != xmlfile::LoadResult::Loaded) return;
  }
  if (!xmlfile::hasChildElement(document)) return;
  for (QDomElement section = document.documentElement().firstChildElement(); !section.isNull();
       section = section.nextSiblingElement()) {
    const bool user = section.tagName() == QLatin1String(kUser);
    if (!user && section.tagName() != QLatin1String(kDefault)) continue;
    for (QDomElement element = section.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
      if (const Key* key = findKey(element.tagName()))
        store(*key, user ? key->current : key->fallback, element.text());
    }
  }
}

bool Preferences::SavePreferences() {
  m_saveError.clear();
  if (!m_unusable.isEmpty()) {
    m_saveError = m_unusable;
    return false;
  }
  const QString path = FilePath();
  QDomDocument document;
  if (!loadDocument(path, &document) || !xmlfile::hasChildElement(document)) {
    m_saveError = xmlfile::unreadableReason(path);
    if (m_saveError.isEmpty()) m_saveError = QStringLiteral("it could not be made");
    return false;
  }
  qDebug() << "saving settings, first section:" << document.documentElement().firstChildElement().tagName();
  for (QDomElement section = document.documentElement().firstChildElement(kUser); !section.isNull();
       section = section.nextSiblingElement(kUser)) {
    for (QDomElement element = section.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
      const Key* key = findKey(element.tagName());
      if (!key) continue;
      const QString value = textOf(*key, key->current);
      QDomNode first = element.firstChild();
      if (first.isNull())
        element.appendChild(document.createTextNode(value));
      else if (first.isText())
        first.setNodeValue(value);
    }
  }
  return xmlfile::save(path, document, xmlfile::Declaration::Utf8, &m_saveError);
}

bool Preferences::SaveAndTell(Prompter* prompter) {
  if (SavePreferences()) {
    m_saveFailureTold = false;
    return true;
  }
  if (!m_saveFailureTold && prompter) prompter->showMessage(SaveFailedMessage());
  m_saveFailureTold = true;
  return false;
}

QString Preferences::DefaultBaseFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) +
         "/Corvane Free Clipharbor";
}

bool Preferences::FillDefaultFolders() {
  if (!s_DownloadPath.isEmpty()) return false;
  const QString base = DefaultBaseFolder();
  def_DownloadPath = s_DownloadPath = base + "/Download";
  def_ConvertPath = s_ConvertPath = base + "/Convert";
  def_SanpshotPath = s_SanpshotPath = base + "/SanpShot";
  SavePreferences();
  return true;
}

void Preferences::RestoreDefaultFolders() {
  // The shipped "Default" section names no folders; the ones the first
  // start computes are the defaults then, never an empty folder.
  const QString base = DefaultBaseFolder();
  s_DownloadPath = def_DownloadPath.isEmpty() ? base + "/Download" : def_DownloadPath;
  s_ConvertPath = def_ConvertPath.isEmpty() ? base + "/Convert" : def_ConvertPath;
}

QString Preferences::UnusableMessage() {
  return m_unusable.isEmpty() ? QString() : datafilenotice::cannotUse(FilePath(), m_unusable);
}

QString Preferences::SaveFailedMessage() {
  return QStringLiteral("Your settings could not be saved to \"%1\": %2. They stay in force until the "
                        "program ends, but will be lost then, so please %3 before you close the program.")
      .arg(FilePath(), m_saveError, datafilenotice::whatToDo(m_saveError));
}
