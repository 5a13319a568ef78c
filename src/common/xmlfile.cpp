#include "xmlfile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>

namespace xmlfile {

QString damagedPathFor(const QString& path) {
  QString candidate = path + ".damaged";
  for (int n = 2; QFileInfo::exists(candidate); ++n)
    candidate = path + ".damaged." + QString::number(n);
  return candidate;
}

LoadResult setAside(const QString& path, QString* movedTo) {
  const QString aside = damagedPathFor(path);
  if (!QFile::rename(path, aside)) return LoadResult::Unreadable;
  if (movedTo) *movedTo = aside;
  return LoadResult::Damaged;
}

bool nestedDeeperThan(QIODevice* device, int limit) {
  // A streaming pass keeps no tree and does not recurse, so any depth is
  // safe here; a parse error stops the count and is left to the DOM parser.
  QXmlStreamReader reader(device);
  int depth = 0;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (++depth > limit) return true;
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  return false;
}

QString unreadableReason(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return QStringLiteral("it is a folder");
  // Opening a pipe would wait for a writer that never comes.
  if (info.exists() && !info.isFile()) return QStringLiteral("it is not a regular file");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return file.errorString();
  return QString();
}

LoadResult load(const QString& path, QDomDocument* document, QString* movedTo) {
  QFile file(path);
  if (!file.exists()) return LoadResult::Missing;
  // A path that cannot be read as a file would leave the program without it
  // and fail every save as well: it goes aside so a fresh file can be made.
  const QString unreadable = unreadableReason(path);
  if (!unreadable.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *document = QDomDocument();
    qWarning().noquote() << "XML file" << path << "cannot be read ("
                         << (unreadable.isEmpty() ? file.errorString() : unreadable) << "); moving it aside";
    return setAside(path, movedTo);
  }
  // The DOM parser and the DOM writer recurse once per level: a file nested
  // far deeper than ours ever are would overflow the stack on every start.
  if (nestedDeeperThan(&file, kMaxDepth)) {
    file.close();
    *document = QDomDocument();
    qWarning().noquote() << "XML file" << path << "is nested deeper than" << kMaxDepth
                         << "levels; moving it aside";
    return setAside(path, movedTo);
  }
  if (!file.seek(0)) return LoadResult::Unreadable;
  QString error;
  int line = 0;
  int column = 0;
  const bool parsed = document->setContent(&file, false, &error, &line, &column);
  file.close();
  if (parsed) return LoadResult::Loaded;
  *document = QDomDocument();  // a failed parse leaves a partial tree behind

  qWarning().noquote() << "XML file" << path << "does not parse (" << error << "at line" << line
                       << "column" << column << "); moving it aside";
  return setAside(path, movedTo);
}

LoadResult loadShaped(const QString& path, QDomDocument* document,
                      const std::function<QString(const QDomDocument&)>& problem, QString* movedTo) {
  const LoadResult result = load(path, document, movedTo);
  if (result != LoadResult::Loaded) return result;
  const QString why = problem(*document);
  if (why.isEmpty()) return result;
  qWarning().noquote() << "XML file" << path << why << "; moving it aside";
  *document = QDomDocument();
  return setAside(path, movedTo);
}

LoadResult loadWithRoot(const QString& path, const QString& rootTag, QDomDocument* document,
                        QString* movedTo) {
  return loadShaped(
      path, document,
      [&rootTag](const QDomDocument& loaded) {
        const QString root = loaded.documentElement().tagName();
        return root == rootTag ? QString() : "has the root element " + root + " instead of " + rootTag;
      },
      movedTo);
}

QDomDocument emptyDocument(const QString& rootTag) {
  QDomDocument document;
  document.appendChild(
      document.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
  document.appendChild(document.createElement(rootTag));
  return document;
}

bool openForChange(LoadResult loaded, const QString& path, const QString& rootTag, QDomDocument* document,
                   QString* error) {
  switch (loaded) {
    case LoadResult::Loaded:
      if (document->documentElement().isNull()) *document = emptyDocument(rootTag);
      return true;
    case LoadResult::Missing:
    case LoadResult::Damaged:
      *document = emptyDocument(rootTag);
      return true;
    case LoadResult::Unreadable:
      if (error) *error = unreadableReason(path);
      return false;
  }
  return false;
}

bool hasChildElement(const QDomDocument& document) {
  const QDomElement root = document.documentElement();
  if (root.isNull() || root.firstChildElement().isNull()) {
    qDebug("XML_________error!");
    return false;
  }
  return true;
}

namespace {
// The document to write with its own declaration: itself, or a copy whose
// declaration names UTF-8 where it named another encoding.
QDomDocument withUtf8Declaration(const QDomDocument& document) {
  const QDomNode first = document.firstChild();
  if (!first.isProcessingInstruction() || first.nodeName() != QLatin1String("xml")) return document;
  static const QRegularExpression encoding(
      QStringLiteral("encoding\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
  const QString data = first.nodeValue();
  const QRegularExpressionMatch match = encoding.match(data);
  if (!match.hasMatch()) return document;
  const QString named = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
  if (named.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0) return document;
  QDomDocument copy = document.cloneNode(true).toDocument();
  QString fixed = data;
  fixed.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("encoding='UTF-8'"));
  copy.firstChild().toProcessingInstruction().setData(fixed);
  return copy;
}
}  // namespace

bool save(const QString& path, const QDomDocument& document, Declaration declaration, QString* error) {
  const QFileInfo info(path);
  if (info.isDir()) {
    // QSaveFile says so too, but only in words of its own.
    qWarning("error::ParserXML->writeOperateXml->file.open\n");
    if (error) *error = QStringLiteral("it is a folder");
    return false;
  }
  if (info.exists() && !info.isWritable()) {
    qWarning("error::ParserXML->writeOperateXml->file.open\n");
    if (error) *error = QStringLiteral("it is read-only");
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    qWarning("error::ParserXML->writeOperateXml->file.open\n");
    if (error) *error = file.errorString();
    return false;
  }
  QTextStream out(&file);
  out.setCodec("utf-8");
  if (declaration == Declaration::AsRead)
    withUtf8Declaration(document).save(out, 4, QDomNode::EncodingFromDocument);
  else
    document.save(out, 4, QDomNode::EncodingFromTextStream);
  out.flush();
  if (out.status() != QTextStream::Ok || !file.commit()) {
    qWarning().noquote() << "could not write" << path << ":" << file.errorString();
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace xmlfile
