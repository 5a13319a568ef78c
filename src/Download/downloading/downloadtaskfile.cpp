/*
 * Keeps a list of downloads in an XML file by reading the whole document, editing it in memory and
 * writing it back whole. Nothing is cached between calls: the object holds only a path, so each
 * operation starts from what is on disk. Adding and rewriting the list can start from a document
 * without items, while updating and removing need one that already holds some. An item is
 * identified by its url attribute, and both ways of writing its details share one helper, so their
 * layout stays the same.
 */
#include "downloadtaskfile.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include "common/appdatafile.h"
#include "common/xmlfile.h"

namespace {

const QString kFileName = QStringLiteral("downloadtasklist.xml");
const QString kRoot = QStringLiteral("List");
const QString kItem = QStringLiteral("item");
const QString kUrl = QStringLiteral("url");

// These names are the file format, spelling included. A child that fill() writes must be listed
// here, or each rewrite would append another copy beside the old one.
bool known(const QString& name) {
  return name == QLatin1String("anylisis") || name == QLatin1String("Path") ||
         name == QLatin1String("FileName") || name == QLatin1String("ReciveSize") ||
         name == QLatin1String("TotalSize");
}

// Returns the first match in document order, or a null element that callers must test for. add()
// does not look for an existing url, so a later duplicate stays untouched by update() and
// remove().
QDomElement findItem(const QDomDocument& document, const QString& url) {
  for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull();
       e = e.nextSiblingElement()) {
    if (e.tagName() == kItem && e.attribute(kUrl) == url) return e;
  }
  return QDomElement();
}

QDomElement textElement(QDomDocument& document, const QString& name, const QString& text) {
  QDomElement e = document.createElement(name);
  e.appendChild(document.createTextNode(text));
  return e;
}

}  // namespace

DownloadTaskFile::DownloadTaskFile() : m_path(appdata::writablePath(kFileName)) {}

DownloadTaskFile::DownloadTaskFile(const QString& path) : m_path(path) {}

namespace {

// Reads the document to change (see xmlfile::openForChange).
bool openForChange(const QString& path, QDomDocument* document, QString* error) {
  return xmlfile::openForChange(xmlfile::load(path, document), path, kRoot, document, error);
}

// Reads the document whose item is to change. False when there is none.
bool openExisting(const QString& path, QDomDocument* document, QString* error) {
  const xmlfile::LoadResult loaded = xmlfile::load(path, document);
  if (loaded != xmlfile::LoadResult::Loaded) {
    if (error)
      *error = loaded == xmlfile::LoadResult::Unreadable ? xmlfile::unreadableReason(path)
                                                          : QStringLiteral("the file was missing or damaged");
    return false;
  }
  if (!xmlfile::hasChildElement(*document)) {
    if (error) *error = QStringLiteral("the file holds no item");
    return false;
  }
  return true;
}

// The item's known children replaced by its state; unknown ones stay.
void fill(QDomDocument& document, QDomElement& target, const DownloadTaskFile::Item& item) {
  // Every known child is replaced, wherever it stands, so a reload never
  // reads an address or a path twice.
  for (QDomElement c = target.firstChildElement(); !c.isNull();) {
    // Taken before the removal, because a removed element no longer has a next sibling to continue
    // from.
    QDomElement next = c.nextSiblingElement();
    if (known(c.tagName())) target.removeChild(c);
    c = next;
  }
  // A bare item ends here, after its old details have been removed.
  if (!item.full) return;
  for (const QString& address : item.anylisis)
    target.appendChild(textElement(document, QStringLiteral("anylisis"), address));
  for (const QString& path : item.paths)
    target.appendChild(textElement(document, QStringLiteral("Path"), path));
  target.appendChild(textElement(document, QStringLiteral("FileName"), item.fileName));
  // Progress never exceeds the size: 120 received of 100 is stored as 100, and with a total of 0
  // it is stored as 0.
  const quint64 received = qMin(item.received, item.total);
  target.appendChild(textElement(document, QStringLiteral("ReciveSize"), QString::number(received)));
  target.appendChild(textElement(document, QStringLiteral("TotalSize"), QString::number(item.total)));
}

}  // namespace

bool DownloadTaskFile::add(const QString& url, QString* error) {
  QDomDocument document;
  if (!openForChange(m_path, &document, error)) return false;
  QDomElement item = document.createElement(kItem);
  item.setAttribute(kUrl, url);
  document.documentElement().appendChild(item);
  return xmlfile::save(m_path, document, xmlfile::Declaration::Utf8, error);
}

QList<DownloadTaskFile::Item> DownloadTaskFile::load(QString* problem) const {
  QList<Item> items;
  QDomDocument document;
  const xmlfile::LoadResult loaded = xmlfile::load(m_path, &document);
  // Only an unreadable file is reported; for other failed loads the list is just empty.
  if (loaded == xmlfile::LoadResult::Unreadable && problem) *problem = xmlfile::unreadableReason(m_path);
  if (loaded != xmlfile::LoadResult::Loaded) return items;
  const QDomElement root = document.documentElement();
  if (root.isNull()) return items;
  qDebug() << root.tagName() << "----------downloadedlist";
  int position = 0;
  // The position advances for skipped elements too: an item that follows one foreign element gets
  // position 1, not 0.
  for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement(), ++position) {
    // writeAll() uses the same length limit when it takes items out. The two must agree, or it
    // would drop items that never became rows.
    if (e.tagName() != kItem || e.attribute(kUrl).size() <= 2) continue;
    Item item;
    item.url = e.attribute(kUrl);
    item.position = position;
    // A full item reads back as full even without addresses or paths, since fill() still writes
    // its name and both sizes.
    item.full = e.hasChildNodes();
    qDebug() << item.url << "----------downloadedlist";
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
      const QString name = c.tagName();
      if (name == QLatin1String("anylisis")) {
        item.anylisis << c.text();
      } else if (name == QLatin1String("Path")) {
        item.paths << c.text();
      } else if (name == QLatin1String("FileName")) {
        item.fileName = c.text();
      } else if (name == QLatin1String("ReciveSize")) {
        // Text that is not a number gives 0.
        item.received = c.text().toULongLong();
      } else if (name == QLatin1String("TotalSize")) {
        item.total = c.text().toULongLong();
      }
    }
    items << item;
  }
  return items;
}

bool DownloadTaskFile::update(const Item& item, QString* error) {
  QDomDocument document;
  if (!openExisting(m_path, &document, error)) return false;
  QDomElement target = findItem(document, item.url);
  if (target.isNull()) {
    if (error) *error = QStringLiteral("the file holds no item for ") + item.url;
    return false;
  }
  // The flag is forced on a copy, because fill() would otherwise only strip the details of an item
  // passed in as bare.
  Item full = item;
  full.full = true;
  fill(document, target, full);
  return xmlfile::save(m_path, document, xmlfile::Declaration::Utf8, error);
}

bool DownloadTaskFile::remove(const QString& url, QString* error) {
  qDebug() << "deleteXml" << url;
  QDomDocument document;
  if (!openExisting(m_path, &document, error)) return false;
  QDomElement target = findItem(document, url);
  if (target.isNull()) {
    if (error) *error = QStringLiteral("the file holds no item for ") + url;
    return false;
  }
  document.documentElement().removeChild(target);
  return xmlfile::save(m_path, document, xmlfile::Declaration::Utf8, error);
}

bool DownloadTaskFile::removeAll(QString* error) {
  QFile file(m_path);
  // A file that does not exist counts as removed.
  if (!file.exists() || file.remove()) return true;
  if (error) *error = file.errorString();
  return false;
}

bool DownloadTaskFile::writeAll(const QList<Item>& items, QString* error) {
  // An empty list with a file present goes on, so that the items of the last rows are cleared from
  // it.
  if (items.isEmpty() && !QFileInfo::exists(m_path)) return true;  // nothing to keep
  QDomDocument document;
  if (!openForChange(m_path, &document, error)) return false;
  QDomElement root = document.documentElement();
  // The items that are rows go, to come back in the rows' order; an item
  // that never was a row (an address of two characters) stays where it is.
  QList<QDomElement> previous;
  for (QDomElement e = root.firstChildElement(); !e.isNull();) {
    const QDomElement next = e.nextSiblingElement();
    if (e.tagName() == kItem && e.attribute(kUrl).size() > 2) {
      previous << e;
      root.removeChild(e);
    }
    e = next;
  }
  for (const Item& item : items) {
    QDomElement e;
    for (int i = 0; i < previous.size(); ++i) {
      if (previous[i].attribute(kUrl) == item.url) {
        // Taking the element out means it is reused once; a second item with the same url gets the
        // next match or a new element.
        e = previous.takeAt(i);
        break;
      }
    }
    if (e.isNull()) {
      e = document.createElement(kItem);
      e.setAttribute(kUrl, item.url);
    }
    fill(document, e, item);
    // Rows end up behind the elements that stayed. With A, note, B in the file and rows B, C, the
    // result is note, B, C: B is reused, C is created, and A, claimed by no row, is not written
    // back.
    root.appendChild(e);
  }
  return xmlfile::save(m_path, document, xmlfile::Declaration::Utf8, error);
}
