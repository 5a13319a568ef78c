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

// Reads the document to change; a missing or damaged file starts a fresh one.
// False when the file exists but cannot be read (it is then left alone).
bool openForChange(const QString& path, QDomDocument* document) {
  switch (xmlfile::loadWithRoot(path, kRoot, document)) {
    case xmlfile::LoadResult::Loaded:
      return true;
    case xmlfile::LoadResult::Missing:
    case xmlfile::LoadResult::Damaged:
      *document = xmlfile::emptyDocument(kRoot);
      return true;
    case xmlfile::LoadResult::Unreadable:
      return false;
  }
  return false;
}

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

QVector<MediaListFile::Item> MediaListFile::load() const {
  QVector<Item> items;
  QDomDocument document;
  if (xmlfile::loadWithRoot(m_path, kRoot, &document) != xmlfile::LoadResult::Loaded) return items;
  if (!xmlfile::hasChildElement(document)) {
    QFile::remove(m_path);  // holds nothing: the next added row starts a new one
    return items;
  }
  bool dropped = false;
  QDomElement e = document.documentElement().firstChildElement();
  while (!e.isNull()) {
    const QDomElement next = e.nextSiblingElement();
    if (e.tagName() == kItem) {
      const QString filepath = e.attribute(kPath);
      if (!filepath.isEmpty() && QFileInfo(filepath).isFile()) {
        items.push_back(Item{filepath, m_withUrl ? e.attribute(kUrl) : QString()});
      } else {
        document.documentElement().removeChild(e);
        dropped = true;
      }
    }
    e = next;
  }
  if (dropped) xmlfile::save(m_path, document);
  return items;
}

bool MediaListFile::add(const Item& item) const {
  QDomDocument document;
  if (!openForChange(m_path, &document)) return false;
  if (document.documentElement().isNull()) document.appendChild(document.createElement(kRoot));
  QDomElement e = document.createElement(kItem);
  e.setAttribute(kPath, item.filepath);
  if (m_withUrl) e.setAttribute(kUrl, item.url);
  document.documentElement().appendChild(e);
  return xmlfile::save(m_path, document);
}

bool MediaListFile::removeFirst(const QString& filepath) const {
  QDomDocument document;
  if (xmlfile::loadWithRoot(m_path, kRoot, &document) != xmlfile::LoadResult::Loaded) return false;
  if (!xmlfile::hasChildElement(document)) return false;
  QDomElement e = firstItemWithPath(document, filepath);
  if (e.isNull()) return false;
  document.documentElement().removeChild(e);
  return xmlfile::save(m_path, document);
}

bool MediaListFile::removeAll() const { return !QFile::exists(m_path) || QFile::remove(m_path); }

bool MediaListFile::replacePath(const QString& oldPath, const QString& newPath, const QString& url) const {
  QDomDocument document;
  if (!openForChange(m_path, &document)) return false;
  QDomElement e = firstItemWithPath(document, oldPath);
  if (e.isNull()) {
    e = document.createElement(kItem);
    if (m_withUrl) e.setAttribute(kUrl, url);
    document.documentElement().appendChild(e);
  }
  e.setAttribute(kPath, newPath);
  return xmlfile::save(m_path, document);
}
