/*
 * Reads and rewrites an XML list of media files, keeping no rows in memory: each change loads the
 * document, edits its tree and saves it whole. Loading filters out rows whose file is gone, while
 * the changing methods never look at the listed files themselves. Adding, replacing and writing
 * all rows open the document through openForChange; removing one row instead fails unless the list
 * loads as it is.
 */
#include "medialistfile.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include "common/appdatafile.h"
#include "common/xmlfile.h"

namespace {
const char kRoot[] = "List";
const char kItem[] = "item";
const char kPath[] = "filepath";
const char kUrl[] = "url";

// Reads the document to change (see xmlfile::openForChange).
bool openForChange(const QString& path, QDomDocument* document, QString* error) {
  return xmlfile::openForChange(xmlfile::loadWithRoot(path, kRoot, document), path, kRoot, document, error);
}

// Paths are compared as exact strings, and of duplicates the first in document order wins. A null
// element means there is no match.
QDomElement firstItemWithPath(const QDomDocument& document, const QString& filepath) {
  for (QDomElement e = document.documentElement().firstChildElement(kItem); !e.isNull();
       e = e.nextSiblingElement(kItem))
    if (e.attribute(kPath) == filepath) return e;
  return QDomElement();
}
}  // namespace

MediaListFile::MediaListFile(const QString& path, bool withUrl) : m_path(path), m_withUrl(withUrl) {}

QString MediaListFile::downloadedListPath() { return appdata::writablePath("downlaodedlist.xml"); }
QString MediaListFile::convertedListPath() { return appdata::writablePath("convertedlist.xml"); }

QVector<MediaListFile::Item> MediaListFile::load(QString* problem) const {
  QVector<Item> items;
  QDomDocument document;
  const xmlfile::LoadResult loaded = xmlfile::loadWithRoot(m_path, kRoot, &document);
  // `problem` is written only in this case; for the other failed loads the list is empty and
  // `problem` stays as the caller had it.
  if (loaded == xmlfile::LoadResult::Unreadable && problem) *problem = xmlfile::unreadableReason(m_path);
  if (loaded != xmlfile::LoadResult::Loaded) return items;
  if (!xmlfile::hasChildElement(document)) {
    QFile::remove(m_path);  // holds nothing: the next added row starts a new one
    return items;
  }
  bool dropped = false;
  QDomElement e = document.documentElement().firstChildElement();
  while (!e.isNull()) {
    // Fetched before the element may be removed: once out of the tree it has no next sibling and
    // the walk would stop early.
    const QDomElement next = e.nextSiblingElement();
    if (e.tagName() == kItem) {
      const QString filepath = e.attribute(kPath);
      // isFile() also turns away a folder that now stands at the path.
      if (!filepath.isEmpty() && QFileInfo(filepath).isFile()) {
        items.push_back(Item{filepath, m_withUrl ? e.attribute(kUrl) : QString()});
      } else {
        document.documentElement().removeChild(e);
        dropped = true;
      }
    }
    e = next;
  }
  // Saved only when a row went, so a start with all files present writes nothing. The rows
  // returned do not depend on this save: should it fail, the next load drops the same rows again.
  if (dropped) xmlfile::save(m_path, document);
  return items;
}

namespace {
// The element must be created by the document it is appended to, hence the document parameter.
QDomElement itemElement(QDomDocument& document, const MediaListFile::Item& item, bool withUrl) {
  QDomElement e = document.createElement(kItem);
  e.setAttribute(kPath, item.filepath);
  if (withUrl) e.setAttribute(kUrl, item.url);
  return e;
}
}  // namespace

bool MediaListFile::add(const Item& item, QString* error) const {
  QDomDocument document;
  if (!openForChange(m_path, &document, error)) return false;
  document.documentElement().appendChild(itemElement(document, item, m_withUrl));
  return xmlfile::save(m_path, document, xmlfile::Declaration::Utf8, error);
}

bool MediaListFile::removeFirst(const QString& filepath, QString* error) const {
  QDomDocument document;
  const xmlfile::LoadResult loaded = xmlfile::loadWithRoot(m_path, kRoot, &document);
  // A list that is missing or damaged is an error here, since there is no row to remove; no new
  // document is begun.
  if (loaded != xmlfile::LoadResult::Loaded) {
    if (error)
      *error = loaded == xmlfile::LoadResult::Unreadable ? xmlfile::unreadableReason(m_path)
                                                          : QStringLiteral("the file was missing or damaged");
    return false;
  }
  if (!xmlfile::hasChildElement(document)) {
    if (error) *error = QStringLiteral("the file holds no item");
    return false;
  }
  QDomElement e = firstItemWithPath(document, filepath);
  if (e.isNull()) {
    if (error) *error = QStringLiteral("the file holds no item for ") + filepath;
    return false;
  }
  document.documentElement().removeChild(e);
  return xmlfile::save(m_path, document, xmlfile::Declaration::Utf8, error);
}

bool MediaListFile::removeAll(QString* error) const {
  QFile file(m_path);
  // A file that is already absent counts as removed.
  if (!file.exists() || file.remove()) return true;
  if (error) *error = file.errorString();
  return false;
}

bool MediaListFile::replacePath(const QString& oldPath, const QString& newPath, const QString& url,
                                QString* error) const {
  QDomDocument document;
  if (!openForChange(m_path, &document, error)) return false;
  QDomElement e = firstItemWithPath(document, oldPath);
  // `url` is used only for a new element; a found one keeps the url it has.
  if (e.isNull()) {
    e = document.createElement(kItem);
    if (m_withUrl) e.setAttribute(kUrl, url);
    document.documentElement().appendChild(e);
  }
  // Shared by both cases: it renames the found item or completes the new one.
  e.setAttribute(kPath, newPath);
  return xmlfile::save(m_path, document, xmlfile::Declaration::Utf8, error);
}

bool MediaListFile::writeAll(const QVector<Item>& items, QString* error) const {
  // An empty list over an existing file still goes on, because the old items have to be taken out
  // of it.
  if (items.isEmpty() && !QFileInfo::exists(m_path)) return true;  // nothing to keep
  QDomDocument document;
  if (!openForChange(m_path, &document, error)) return false;
  QDomElement root = document.documentElement();
  // Only "item" elements are removed, so after the save the new items stand behind any elements of
  // other names. The next item is taken before the removal, which cuts the link to it.
  for (QDomElement e = root.firstChildElement(kItem); !e.isNull();) {
    const QDomElement next = e.nextSiblingElement(kItem);
    root.removeChild(e);
    e = next;
  }
  for (const Item& item : items) root.appendChild(itemElement(document, item, m_withUrl));
  return xmlfile::save(m_path, document, xmlfile::Declaration::Utf8, error);
}
