#pragma once
// One resource an analysis found: what the resource dialog lists.
#include <QString>

class ResourcedItem {
 public:
  ResourcedItem(QString name, QString type, qint64 size)
      : name(std::move(name)), type(std::move(type)), size(size) {}
  QString name;
  QString type;  // the file extension
  qint64 size = 0;
  bool checked = false;
};
