#pragma once
// Helpers for the control tests: colour-coded picture strips in a private
// resource folder, events with consistent local and global positions, and
// reading back what a widget painted.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <vector>

#include "common/qianyutil.h"
#include "common/retractlabel.h"

namespace widgettest {

// One solid colour per frame: normal, hover, pressed, disabled.
inline const std::vector<QColor>& frameColours() {
  static const std::vector<QColor> colours = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                                              QColor(255, 255, 0)};
  return colours;
}

// Writes a strip of `frames` solid frames, each frameWidth x height.
inline QString writeStrip(const QString& path, int frameWidth, int height, int frames = 4) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage img(frameWidth * frames, height, QImage::Format_ARGB32);
  QPainter p(&img);
  for (int f = 0; f < frames; ++f)
    p.fillRect(QRect(f * frameWidth, 0, frameWidth, height), frameColours()[f % frameColours().size()]);
  p.end();
  img.save(path);
  return path;
}

inline QString writeSolid(const QString& path, int w, int h, const QColor& colour) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(colour);
  img.save(path);
  return path;
}

// Index of the frame colour at (x, y) of what the widget paints; -1 for none.
inline int frameAt(QWidget* w, int x, int y) {
  const QImage face = w->grab().toImage();
  const QColor c = face.pixelColor(x, y);
  for (size_t i = 0; i < frameColours().size(); ++i)
    if (c.rgb() == frameColours()[i].rgb() && c.alpha() == 255) return static_cast<int>(i);
  return -1;
}

inline int frameShown(QWidget* w) { return frameAt(w, w->width() / 2, w->height() / 2); }

inline QColor pixel(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }

inline void mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::LeftButton,
                  Qt::MouseButtons held = Qt::NoButton) {
  if (type == QEvent::MouseButtonPress) held |= button;
  const QPointF l(local);
  QMouseEvent e(type, l, l, QPointF(w->mapToGlobal(local)), type == QEvent::MouseMove ? Qt::NoButton : button,
                held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

inline QPoint centre(QWidget* w) { return QPoint(w->width() / 2, w->height() / 2); }

inline void press(QWidget* w, Qt::MouseButton b = Qt::LeftButton) { mouse(w, QEvent::MouseButtonPress, centre(w), b); }
inline void release(QWidget* w, Qt::MouseButton b = Qt::LeftButton) {
  mouse(w, QEvent::MouseButtonRelease, centre(w), b);
}

inline void enter(QWidget* w) {
  QEvent e(QEvent::Enter);
  QCoreApplication::sendEvent(w, &e);
}
inline void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QCoreApplication::sendEvent(w, &e);
}

// A private resource folder with an image/ sub-folder, made the resource path.
class ResourceFolder {
 public:
  ResourceFolder() { QIAnyUtil::overrideResourcePath(m_dir.path()); }
  QString root() const { return m_dir.path(); }
  QString image(const QString& name) const { return m_dir.path() + "/image/" + name; }

 private:
  QTemporaryDir m_dir;
};

// The visible labels under `root` whose text does not fit them, by object
// name and text; empty when every text shows whole. Eliding labels are left
// out: they shorten on purpose and carry the whole text as a tool tip.
inline QStringList cutLabels(QWidget* root) {
  QStringList cut;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(root) || label->text().isEmpty() || qobject_cast<RetractLabel*>(label)) continue;
    if (!label->pixmap(Qt::ReturnByValue).isNull()) continue;
    const QSize need = label->sizeHint();
    const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                        : label->width() >= need.width() && label->height() >= need.height();
    if (!fits)
      cut << QString("%1: %2 (%3x%4, needs %5x%6)")
                 .arg(label->objectName(), label->text())
                 .arg(label->width())
                 .arg(label->height())
                 .arg(need.width())
                 .arg(need.height());
  }
  return cut;
}

}  // namespace widgettest
