#pragma once
// Resource path, skin sub-folder and byte-size text shared by every page.
#include <QString>

class QIAnyUtil {
 public:
  static QIAnyUtil* Instance();

  // The executable's directory, without a trailing '/'. Fixed by the first
  // call; ask only after the QApplication exists.
  static QString getResourcePath();
  // The skin sub-folder between the resource path and "/image/" (empty).
  static QString Update();
  // Byte count with two decimals: "B" up to 1024, "KB" up to 1 MiB, "MB" up
  // to 1 GiB, "GB" above; the bounds are inclusive.
  static QString size2String(unsigned long long bytes);

  static void setList(QString value);
  static QString getList();

  // Tests point the resource path at a folder of their own.
  static void overrideResourcePath(const QString& path);

 private:
  QIAnyUtil() = default;
  static QString s_resourcePath;
  static QString list;
  static QIAnyUtil* m_singleton;
};
