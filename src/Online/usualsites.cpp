/*
 * Keeps the sites of the panel's cells in an XML file and names their pictures. load() and
 * record() both read through loadDocument(), which may replace a damaged file before they see it,
 * while homePage() reads the file as it stands. Cell numbers and element names are matched through
 * one table, and thumbnailName() gives a site the same picture name in the user's folder and the
 * shipped one.
 */
#include "usualsites.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include "Download/downloading/downloadnaming.h"
#include "common/appdatafile.h"
#include "common/datafilenotice.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "common/xmlfile.h"

namespace usualsites {

namespace {

// The position is the cell number, so index 2 is "Url_three". These names are stored in users'
// files: reordering them would move saved sites to other cells, and a larger kCellCount needs as
// many new names, or the rest would be null pointers.
const char* const kCellNames[kCellCount] = {"Url_one",   "Url_two",   "Url_three", "Url_four",
                                            "Url_five",  "Url_six",   "Url_seven", "Url_eight",
                                            "Url_nine",  "Url_ten",   "Url_eleven", "Url_twelve"};

// Gives the reason for refusing a document, empty when it will do. One cell element is enough,
// even without an address; "HomePage" does not count.
QString missingCells(const QDomDocument& document) {
  for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (cellIndex(e.tagName()) >= 0) return QString();
  return QStringLiteral("holds no site cell");
}

// A document holding at least one cell. A file that cannot be read, does
// not parse, or holds no cell (another root, an empty one), would keep no
// site: it is set aside and the shipped copy takes its place. `unreadable`
// says why when the file can be neither read nor moved.
bool loadDocument(const QString& path, QDomDocument* document, QString* unreadable = nullptr) {
  // The second round reads the copy restored after the first found damage. Two rounds are the
  // limit, so a shipped copy that is damaged as well ends in false instead of restoring forever.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const xmlfile::LoadResult loaded = xmlfile::loadShaped(path, document, missingCells);
    if (loaded == xmlfile::LoadResult::Loaded) return true;
    if (loaded == xmlfile::LoadResult::Unreadable && unreadable) *unreadable = xmlfile::unreadableReason(path);
    if (loaded != xmlfile::LoadResult::Damaged || !appdata::restoreFromShipped(path)) return false;
  }
  return false;
}

}  // namespace

QString tipName(int index) {
  if (index < 0 || index >= kCellCount) return QString();
  return QString::fromLatin1(kCellNames[index]);
}

int cellIndex(const QString& name) {
  for (int i = 0; i < kCellCount; ++i)
    if (name == QLatin1String(kCellNames[i])) return i;
  return -1;
}

QString filePath() { return appdata::writablePath(QString::fromLatin1(kFileName)); }

QVector<Site> load(const QString& path, Prompter* prompter) {
  QVector<Site> sites(kCellCount);
  QDomDocument document;
  QString unreadable;
  if (!loadDocument(path, &document, &unreadable)) {
    // No reason given means the file is missing or could not be replaced, and the cells stay empty
    // without a message.
    if (unreadable.isEmpty()) return sites;
    if (prompter) prompter->showMessage(datafilenotice::cannotUse(path, unreadable));
    // The shipped sites, read only: what the user's file holds stays as it is.
    const QString shipped = appdata::shippedPath(QString::fromLatin1(kFileName));
    // When both paths are the same, the shipped file is the one that just failed. It is read with
    // the plain loader, so nothing is moved aside or restored here.
    if (shipped == path || xmlfile::load(shipped, &document) != xmlfile::LoadResult::Loaded) return sites;
  }
  for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const int cell = cellIndex(e.tagName());
    if (cell < 0) continue;
    const QString url = e.attribute(QStringLiteral("url"));
    if (url.isEmpty()) continue;  // an empty address never fills a cell
    sites[cell] = Site{url, e.attribute(QStringLiteral("title"))};
  }
  return sites;
}

bool record(const QString& path, int cell, const Site& site) {
  const QString name = tipName(cell);
  // The empty name doubles as the range check: cell 12 or -1 ends here before the file is touched.
  if (name.isEmpty()) return false;
  QDomDocument document;
  // Unlike load(), this does not fall back to the shipped sites: saving them would overwrite what
  // an unreadable user's file still holds.
  if (!loadDocument(path, &document)) return false;
  bool found = false;
  for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    // The loop goes on after a match, because load() lets the later of two elements win; changing
    // just the first would bring the old site back at the next start.
    if (e.tagName() != name) continue;
    e.setAttribute(QStringLiteral("url"), site.url);
    e.setAttribute(QStringLiteral("title"), site.title);
    found = true;
  }
  if (!found) {
    // A hand-edited file may lack the cell; without its element the site
    // would be shown now and gone at the next start.
    QDomElement e = document.createElement(name);
    e.setAttribute(QStringLiteral("url"), site.url);
    e.setAttribute(QStringLiteral("title"), site.title);
    document.documentElement().appendChild(e);
  }
  return xmlfile::save(path, document, xmlfile::Declaration::AsRead);
}

QString homePage(const QString& path) {
  QDomDocument document;
  if (xmlfile::load(path, &document) != xmlfile::LoadResult::Loaded) return QString();
  const QDomElement root = document.documentElement();
  if (root.isNull()) return QString();
  // A missing element comes back null and yields an empty attribute, so it needs no check. An
  // address of blanks trims to empty too, which sends the overload without a path on to the
  // shipped file.
  return root.firstChildElement(QLatin1String(kHomeElement)).attribute(QStringLiteral("url")).trimmed();
}

QString homePage() {
  const QString home = homePage(filePath());
  if (!home.isEmpty()) return home;
  return homePage(appdata::shippedPath(QString::fromLatin1(kFileName)));
}

QString thumbnailName(const QString& title) {
  QString clean = downloadnaming::cleanTitle(title);
  if (clean != title) {
    // Hashes the title as it was before cleaning, so two titles that clean to the same text still
    // differ by these 8 hex digits. Changing this scheme would orphan pictures already saved under
    // the old names.
    const QByteArray digest = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    clean += QLatin1Char('_') + QString::fromLatin1(digest);
  }
  return QStringLiteral("web_icon_") + clean + QStringLiteral(".png");
}

QString thumbnailPath(const QString& title) {
  // The folder constant begins and ends with a slash, so the parts join without separators.
  return appdata::folder() + QLatin1String(kThumbnailFolder) + thumbnailName(title);
}

QString shippedThumbnailPath(const QString& title) {
  return QIAnyUtil::getResourcePath() + QLatin1String(kThumbnailFolder) + thumbnailName(title);
}

void seedThumbnails(const QVector<Site>& sites) {
  for (const Site& site : sites) {
    if (site.url.isEmpty()) continue;
    const QString target = thumbnailPath(site.title);
    const QString source = shippedThumbnailPath(site.title);
    if (QFile::exists(target) || !QFile::exists(source)) continue;
    // QFile::copy() does not create missing folders.
    QDir().mkpath(QFileInfo(target).absolutePath());
    // The copy takes over the source's permissions, so a read-only shipped picture would give one
    // that cannot be overwritten later. The owner's rights are added to those it has.
    if (QFile::copy(source, target))
      QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
  }
}

}  // namespace usualsites
