#include "downloadtaskfile.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>

#include "common/appdatafile.h"
#include "common/xmlfile.h"

namespace {

const QString kFileName = QStringLiteral("downloadtasklist.xml");
const QString kRoot = QStringLiteral("List");
const QString kItem = QStringLiteral("item");
const QString kUrl = QStringLiteral("url");

bool known(const QString& name) {
  return name == QLatin1String("anylisis") || name == QLatin1String("Path") ||
         name == QLatin1String("FileName") || name == QLatin1String("ReciveSize") ||
         name == QLatin1String("TotalSize");
}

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

bool DownloadTaskFile::add(const QString& url) {
  QDomDocument document;
  const xmlfile::LoadResult loaded = xmlfile::load(m_path, &document);
  if (loaded == xmlfile::LoadResult::Unreadable) return false;
  if (loaded != xmlfile::LoadResult::Loaded || document.documentElement().isNull())
    document = xmlfile::emptyDocument(kRoot);
  QDomElement item = document.createElement(kItem);
  item.setAttribute(kUrl, url);
  document.documentElement().appendChild(item);
  return xmlfile::save(m_path, document);
}

QList<DownloadTaskFile::Item> DownloadTaskFile::load() const {
  QList<Item> items;
  QDomDocument document;
  if (xmlfile::load(m_path, &document) != xmlfile::LoadResult::Loaded) return items;
  const QDomElement root = document.documentElement();
  if (root.isNull()) return items;
  qDebug() << root.tagName() << "----------downloadedlist";
  int position = 0;
  for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement(), ++position) {
    if (e.tagName() != kItem || e.attribute(kUrl).size() <= 2) continue;
    Item item;
    item.url = e.attribute(kUrl);
    item.position = position;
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
        item.received = c.text().toULongLong();
      } else if (name == QLatin1String("TotalSize")) {
        item.total = c.text().toULongLong();
      }
    }
    items << item;
  }
  return items;
}

bool DownloadTaskFile::update(const Item& item) {
  QDomDocument document;
  if (xmlfile::load(m_path, &document) != xmlfile::LoadResult::Loaded) return false;
  if (!xmlfile::hasChildElement(document)) return false;
  QDomElement target = findItem(document, item.url);
  if (target.isNull()) return false;
  // Every known child is replaced, wherever it stands, so a reload never
  // reads an address or a path twice; unknown elements stay.
  for (QDomElement c = target.firstChildElement(); !c.isNull();) {
    QDomElement next = c.nextSiblingElement();
    if (known(c.tagName())) target.removeChild(c);
    c = next;
  }
  for (const QString& address : item.anylisis)
    target.appendChild(textElement(document, QStringLiteral("anylisis"), address));
  for (const QString& path : item.paths)
    target.appendChild(textElement(document, QStringLiteral("Path"), path));
  target.appendChild(textElement(document, QStringLiteral("FileName"), item.fileName));
  const quint64 received = qMin(item.received, item.total);
  target.appendChild(textElement(document, QStringLiteral("ReciveSize"), QString::number(received)));
  target.appendChild(textElement(document, QStringLiteral("TotalSize"), QString::number(item.total)));
  return xmlfile::save(m_path, document);
}

bool DownloadTaskFile::remove(const QString& url) {
  qDebug() << "deleteXml" << url;
  QDomDocument document;
  if (xmlfile::load(m_path, &document) != xmlfile::LoadResult::Loaded) return false;
  if (!xmlfile::hasChildElement(document)) return false;
  QDomElement target = findItem(document, url);
  if (target.isNull()) return false;
  document.documentElement().removeChild(target);
  return xmlfile::save(m_path, document);
}

bool DownloadTaskFile::removeAll() { return !QFile::exists(m_path) || QFile::remove(m_path); }
