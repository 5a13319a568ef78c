/*
 * Keeps program-wide values in statics: the resource folder, looked up once and then remembered,
 * and a text passed through setList and getList.
 */
#include "qianyutil.h"

#include <QCoreApplication>

QString QIAnyUtil::s_resourcePath;
QString QIAnyUtil::list;
QIAnyUtil* QIAnyUtil::m_singleton = new QIAnyUtil;
static QIAnyUtil* autoRelease = QIAnyUtil::Instance();

QIAnyUtil* QIAnyUtil::Instance() {
  if (!m_singleton) m_singleton = new QIAnyUtil;
  return m_singleton;
}

namespace {
// A flag of its own, rather than a test for an empty path, lets an empty override count as set.
bool& resourcePathKnown() {
  static bool known = false;
  return known;
}
}  // namespace

QString QIAnyUtil::getResourcePath() {
  if (!resourcePathKnown()) {
    s_resourcePath = QCoreApplication::applicationDirPath();
    resourcePathKnown() = true;
  }
  return s_resourcePath;
}

void QIAnyUtil::overrideResourcePath(const QString& path) {
  s_resourcePath = path;
  resourcePathKnown() = true;
}

QString QIAnyUtil::Update() { return QString(); }

// 1536 bytes read "1.50KB"; exactly 1048576 still read "1024.00KB", because each bound belongs to
// the smaller unit.
QString QIAnyUtil::size2String(unsigned long long bytes) {
  const double value = static_cast<double>(bytes);
  if (bytes <= 1024ULL) return QString::asprintf("%.2fB", value);
  if (bytes <= 1048576ULL) return QString::asprintf("%.2fKB", value / 1024.0);
  if (bytes <= 1073741824ULL) return QString::asprintf("%.2fMB", value / 1048576.0);
  return QString::asprintf("%.2fGB", value / 1073741824.0);
}

void QIAnyUtil::setList(QString value) { list = value; }
QString QIAnyUtil::getList() { return list; }
