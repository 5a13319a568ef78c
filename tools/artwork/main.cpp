// Draws every picture the application reads from image/ beside the
// executable, from the one table below, in one flat teal style.
//
//   reelwarden_artwork <runtime-dir>          pictures into <runtime-dir>/image/
//   reelwarden_artwork --checkbox <dir>       the check-box pictures compiled into the program
//
// The output depends only on this code and the installed fonts, so repeated
// runs give the same files.
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QTemporaryDir>
#include <QtMath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "painting.h"

using namespace artwork;

namespace {

enum class Kind { Strip, Panel, Band, Icon, Custom };

struct Entry;
using DrawFn = std::function<void(QPainter&, const Entry&)>;

struct Entry {
  QString path;  // below image/
  Kind kind = Kind::Strip;
  int w = 0, h = 0;  // one frame (strips) or the whole picture
  Look look = Look::Primary;
  QString caption;
  Glyph glyph = Glyph::None;
  PanelLayout panel;
  QColor top, bottom;  // bands and icons
  DrawFn draw;         // custom pictures
  qreal glyphSide = 0;  // strips: the glyph's box, when not derived from the frame
  int frames() const { return kind == Kind::Strip ? 4 : 1; }
};

Entry strip(const char* path, int w, int h, Look look, const char* caption, Glyph glyph = Glyph::None) {
  Entry e;
  e.path = path;
  e.kind = Kind::Strip;
  e.w = w;
  e.h = h;
  e.look = look;
  e.caption = QString::fromUtf8(caption);
  e.glyph = glyph;
  return e;
}

// A button of the player's control bar: the bar is 50 px high, so its
// buttons are small, and each carries its glyph at a size of its own.
Entry barButton(const char* path, int w, int h, Glyph glyph, qreal glyphSide) {
  Entry e = strip(path, w, h, Look::DarkIcon, "", glyph);
  e.glyphSide = glyphSide;
  return e;
}

Entry panel(const char* path, int w, int h, const char* title, QStringList lines = {}, int band = 36,
            bool rounded = true) {
  Entry e;
  e.path = path;
  e.kind = Kind::Panel;
  e.w = w;
  e.h = h;
  e.panel.w = w;
  e.panel.h = h;
  e.panel.title = QString::fromUtf8(title);
  e.panel.lines = lines;
  e.panel.band = band;
  e.panel.rounded = rounded;
  return e;
}

Entry band(const char* path, int w, int h, QColor top, QColor bottom) {
  Entry e;
  e.path = path;
  e.kind = Kind::Band;
  e.w = w;
  e.h = h;
  e.top = top;
  e.bottom = bottom;
  return e;
}

Entry icon(const char* path, int side, Glyph glyph, QColor ink) {
  Entry e;
  e.path = path;
  e.kind = Kind::Icon;
  e.w = side;
  e.h = side;
  e.glyph = glyph;
  e.top = ink;
  return e;
}

Entry custom(const char* path, int w, int h, DrawFn fn, int frames = 1) {
  Entry e;
  e.path = path;
  e.kind = frames == 4 ? Kind::Strip : Kind::Custom;
  e.w = w;
  e.h = h;
  e.draw = std::move(fn);
  return e;
}

Entry withText(Entry e, int left, int top, bool centred = false, Glyph mark = Glyph::None) {
  e.panel.textLeft = left;
  e.panel.textTop = top;
  e.panel.centredText = centred;
  e.panel.mark = mark;
  return e;
}

Entry withFields(Entry e, QList<QRect> fields) {
  e.panel.fields = fields;
  return e;
}

// ---------------------------------------------------------------- custom pictures

void rowBackground(QPainter& p, const Entry& e, int frame) {
  // Download and conversion rows: white, a light tint on hover, a deeper one
  // when pressed; a divider line at the bottom.
  const QRect r(frame * e.w, 0, e.w, e.h);
  QColor fill = colour::kWhite;
  if (frame == 1) fill = QColor(240, 248, 250);
  if (frame == 2) fill = QColor(222, 239, 243);
  if (frame == 3) fill = QColor(246, 246, 246);
  p.fillRect(r, fill);
  if (frame == 1 || frame == 2) p.fillRect(QRect(r.left(), r.top(), 3, r.height()), colour::kTeal);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour::kLine);
}

void formatTile(QPainter& p, const Entry& e, int frame) {
  const QRectF r(frame * e.w + 2.5, 2.5, e.w - 5, e.h - 5);
  p.setRenderHint(QPainter::Antialiasing, true);
  QColor fill = colour::kWhite, border = QColor(220, 228, 230);
  if (frame == 1) { fill = QColor(238, 247, 249); border = colour::kTealLight; }
  if (frame == 2) { fill = QColor(220, 239, 244); border = colour::kTeal; }
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  p.drawRoundedRect(r, 6, 6);
}

void starStrip(QPainter& p, const Entry& e, int frame) {
  QColor ink = QColor(190, 198, 200);
  if (frame == 1) ink = QColor(242, 180, 60, 170);
  if (frame == 2) ink = QColor(242, 170, 30);
  if (frame == 3) ink = QColor(220, 224, 225);
  drawGlyph(p, QRectF(frame * e.w + 1, 1, e.w - 2, e.h - 2), Glyph::Star, ink);
}

void playState(QPainter& p, const Entry& e, int frame) {
  // The play symbol over a thumbnail: translucent disc, stronger on hover.
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF r(frame * e.w + 3, 3, e.w - 6, e.h - 6);
  const int alpha[4] = {110, 170, 210, 60};
  p.setPen(QPen(QColor(255, 255, 255, 220), 2));
  p.setBrush(QColor(20, 40, 48, alpha[frame]));
  p.drawEllipse(r);
  drawGlyph(p, r.adjusted(e.w * 0.24, e.h * 0.24, -e.w * 0.2, -e.h * 0.24), Glyph::Play, QColor(255, 255, 255, 235));
}

void addSign(QPainter& p, const Entry& e, int frame) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF r(frame * e.w + 4.5, 4.5, e.w - 9, e.h - 9);
  QColor ink = QColor(160, 190, 198);
  if (frame == 1) ink = colour::kTeal;
  if (frame == 2) ink = colour::kTealDark;
  if (frame == 3) ink = colour::kDisabledFill;
  QPen dash(ink, 1.5, Qt::DashLine);
  p.setPen(dash);
  p.setBrush(frame == 1 ? QColor(36, 134, 159, 18) : Qt::transparent);
  p.drawRoundedRect(r, 8, 8);
  drawGlyph(p, QRectF(r.center().x() - 18, r.center().y() - 18, 36, 36), Glyph::Plus, ink, 3);
}

void playlistRow(QPainter& p, const Entry& e, int frame) {
  const QRect r(frame * e.w, 0, e.w, e.h);
  QColor fill(36, 50, 58);
  if (frame == 1) fill = QColor(44, 66, 76);
  if (frame == 2) fill = QColor(36, 134, 159);
  if (frame == 3) fill = QColor(32, 40, 45);
  p.fillRect(r, fill);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), QColor(24, 34, 40));
}

void switchStrip(QPainter& p, const Entry& e, int frame, bool on) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF r(frame * e.w + 1.5, 1.5, e.w - 3, e.h - 3);
  QColor track = on ? colour::kTeal : QColor(180, 188, 190);
  if (frame == 1) track = track.lighter(110);
  if (frame == 2) track = track.darker(112);
  if (frame == 3) track = colour::kDisabledFill;
  p.setPen(Qt::NoPen);
  p.setBrush(track);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  const qreal d = r.height() - 4;
  const QRectF knob(on ? r.right() - d - 2 : r.left() + 2, r.top() + 2, d, d);
  p.setBrush(colour::kWhite);
  p.drawEllipse(knob);
  p.setPen(colour::kWhite);
  p.setFont(uiFont(10, QFont::Bold));
  const QRectF label = on ? QRectF(r.left() + 4, r.top(), r.width() - d - 8, r.height())
                          : QRectF(knob.right() + 2, r.top(), r.right() - knob.right() - 6, r.height());
  p.drawText(label, Qt::AlignCenter, on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

void headerTab(QPainter& p, const Entry& e, int frame, const QString& caption, Glyph glyph, int countLeft) {
  // Header tabs carry their own lettering on the left; the program writes the
  // count, in white, to the right of it.
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const QRectF r(frame * e.w + 1.5, 3.5, e.w - 3, e.h - 3);
  QColor fill = QColor(74, 154, 174);
  if (frame == 1) fill = QColor(92, 170, 189);
  if (frame == 2) fill = colour::kTealDark;
  if (frame == 3) fill = colour::kTealDark.darker(115);  // the selected tab
  QPainterPath path;
  path.addRoundedRect(r.adjusted(0, 0, 0, 6), 6, 6);
  p.save();
  p.setClipRect(QRectF(frame * e.w, 0, e.w, e.h));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(path);
  if (frame == 3) p.fillRect(QRectF(r.left() + 6, r.top(), r.width() - 12, 3), QColor(255, 210, 90));
  drawGlyph(p, QRectF(r.left() + 9, r.center().y() - 7, 14, 14), glyph, colour::kWhite);
  p.setPen(colour::kWhite);
  const qreal room = countLeft - 30 - 4;
  int px = 13;
  while (px > 8 && QFontMetricsF(uiFont(px, QFont::DemiBold)).horizontalAdvance(caption) > room) --px;
  p.setFont(uiFont(px, QFont::DemiBold));
  p.drawText(QRectF(r.left() + 28, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignLeft, caption);
  // A pill behind the count, which the program centres right of countLeft.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 50));
  p.drawRoundedRect(QRectF(frame * e.w + countLeft + 2, r.center().y() - 8, e.w - countLeft - 8, 16), 8, 8);
  p.restore();
}

void track(QPainter& p, const Entry& e, const QColor& top, const QColor& bottom) {
  drawRoundedBar(p, QRectF(0, 0, e.w, e.h), top, bottom);
}

void gripCorner(QPainter& p, const Entry& e) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(26, 119, 137, 160), 1.2));
  for (int i = 1; i <= 3; ++i) {
    const qreal k = i * e.w / 4.0;
    p.drawLine(QPointF(e.w - k, e.h - 1), QPointF(e.w - 1, e.h - k));
  }
}

void appIcon(QPainter& p, const Entry& e) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF r(e.w * 0.06, e.h * 0.06, e.w * 0.88, e.h * 0.88);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, colour::kTealLight);
  g.setColorAt(1, colour::kTealDark);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(r, e.w * 0.2, e.w * 0.2);
  drawGlyph(p, r.adjusted(e.w * 0.22, e.h * 0.18, -e.w * 0.22, -e.h * 0.26), Glyph::Download, colour::kWhite,
            e.w / 14.0);
}

void wordmark(QPainter& p, const Entry& e, const QColor& ink, const QString& text) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const qreal side = e.h * 0.8;
  drawGlyph(p, QRectF(4, (e.h - side) / 2, side, side), Glyph::Logo, ink);
  p.setPen(ink);
  p.setFont(uiFont(e.h * 0.5, QFont::Bold));
  p.drawText(QRectF(side + 10, 0, e.w - side - 10, e.h), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void thumbFrame(QPainter& p, const Entry& e) {
  // Frame around a video thumbnail: the thumbnail fills (11, 5)-(w-11, h-5).
  // The screen is left empty: the play disc the lists draw over its centre
  // stands in for a symbol, and a thumbnail covers it.
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(190, 204, 208), 1));
  p.setBrush(QColor(36, 50, 58));
  p.drawRoundedRect(QRectF(0.5, 0.5, e.w - 1, e.h - 1), 4, 4);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 70));
  for (int y = 8; y < e.h - 6; y += 10) {
    p.drawRect(QRectF(3, y, 5, 5));
    p.drawRect(QRectF(e.w - 8, y, 5, 5));
  }
  QLinearGradient screen(0, 5, 0, e.h - 5);
  screen.setColorAt(0, QColor(58, 80, 90));
  screen.setColorAt(1, QColor(44, 62, 70));
  p.fillRect(QRectF(11, 5, e.w - 22, e.h - 10), screen);
}

// The small close cross of title bands and picture tiles, drawn for a dark
// background: a light cross with a faint shadow, a soft round plate on hover
// and a firmer one while pressed.
void closeStrip(QPainter& p, const Entry& e, int frame, const QColor& ink, const QColor& plate) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF cell(frame * e.w, 0, e.w, e.h);
  if (frame == 1 || frame == 2) {
    QColor fill = plate;
    fill.setAlpha(frame == 1 ? plate.alpha() : qMin(255, plate.alpha() * 2));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(cell.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  QColor glyph = ink;
  if (frame == 3) glyph.setAlpha(ink.alpha() * 2 / 5);
  const qreal arm = e.w * 0.24;
  const QPointF c = cell.center();
  auto cross = [&](const QPointF& at, const QPen& pen) {
    p.setPen(pen);
    p.drawLine(at + QPointF(-arm, -arm), at + QPointF(arm, arm));
    p.drawLine(at + QPointF(arm, -arm), at + QPointF(-arm, arm));
  };
  if (frame != 3 && ink.lightness() > 128)
    cross(c + QPointF(0, 0.6), QPen(QColor(0, 0, 0, 70), 2.6, Qt::SolidLine, Qt::RoundCap));
  cross(c, QPen(glyph, 1.7, Qt::SolidLine, Qt::RoundCap));
}

// The close cross on light faces, all four frames.
void tealCloseStrip(QPainter& p, const Entry& e) {
  for (int f = 0; f < 4; ++f) closeStrip(p, e, f, colour::kTealDark, QColor(36, 134, 159, 45));
}

void noPicture(QPainter& p, const Entry& e) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(colour::kLine, 1));
  p.setBrush(QColor(236, 242, 244));
  p.drawRoundedRect(QRectF(0.5, 0.5, e.w - 1, e.h - 1), 8, 8);
  drawGlyph(p, QRectF(e.w / 2.0 - 18, e.h / 2.0 - 28, 36, 36), Glyph::Globe, colour::kTealLight);
  p.setPen(colour::kMuted);
  p.setFont(uiFont(11));
  p.drawText(QRectF(0, e.h / 2.0 + 12, e.w, 18), Qt::AlignCenter, QStringLiteral("No preview"));
}

void cellBackground(QPainter& p, const Entry& e, bool hover) {
  // The usual-sites cell draws the part (5, 4, 150, 110) of this picture.
  Q_UNUSED(e);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(hover ? colour::kTeal : colour::kLine, hover ? 2 : 1));
  p.setBrush(hover ? QColor(232, 244, 247) : colour::kWhite);
  p.drawRoundedRect(QRectF(6, 5, 148, 108), 9, 9);
}

void overlayTop(QPainter& p, const Entry& e) {
  QLinearGradient g(0, 0, 0, e.h);
  g.setColorAt(0, QColor(10, 30, 36, 150));
  g.setColorAt(1, QColor(10, 30, 36, 0));
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, e.w, e.h + 10), 8, 8);
  p.setClipRect(QRectF(0, 0, e.w, e.h));
  p.fillPath(path, g);
}

void addedNotice(QPainter& p, const Entry& e) {
  PanelLayout s;
  s.w = e.w;
  s.h = e.h;
  s.band = 0;
  s.lines = QStringList{QStringLiteral("The video was added to"), QStringLiteral("the download list.")};
  s.textLeft = 18;
  s.textTop = 22;
  s.mark = Glyph::Check;
  drawPanel(p, s);
}

void aboutPicture(QPainter& p, const Entry& e) {
  PanelLayout s;
  s.w = e.w;
  s.h = e.h;
  s.band = 140;
  drawPanel(p, s);
  Entry mark = e;
  mark.w = mark.h = 84;
  p.save();
  p.translate(60, 28);
  appIcon(p, mark);
  p.restore();
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setPen(colour::kWhite);
  p.setFont(uiFont(26, QFont::Bold));
  p.drawText(QRectF(164, 34, e.w - 180, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Clipharbor"));
  p.setFont(uiFont(13));
  p.drawText(QRectF(166, 74, e.w - 180, 24), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Fetch, keep and convert web videos"));
}

void splashPicture(QPainter& p, const Entry& e) {
  // Rounded teal card; the animated bar runs at (108, 390).
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QLinearGradient g(0, 0, 0, e.h);
  g.setColorAt(0, colour::kTealLight);
  g.setColorAt(0.6, colour::kTeal);
  g.setColorAt(1, colour::kTealDark);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0, 0, e.w, e.h), 14, 14);
  Entry mark = e;
  mark.w = mark.h = 120;
  p.save();
  p.translate((e.w - 120) / 2.0, 70);
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawRoundedRect(QRectF(0, 0, 120, 120), 26, 26);
  drawGlyph(p, QRectF(26, 22, 68, 68), Glyph::Download, colour::kWhite, 9);
  p.restore();
  p.setPen(colour::kWhite);
  p.setFont(uiFont(34, QFont::Bold));
  p.drawText(QRectF(0, 210, e.w, 48), Qt::AlignCenter, QStringLiteral("Clipharbor"));
  p.setFont(uiFont(15));
  p.drawText(QRectF(0, 258, e.w, 24), Qt::AlignCenter, QStringLiteral("Corvane Free Clipharbor"));
  p.setFont(uiFont(12));
  p.setPen(QColor(255, 255, 255, 200));
  p.drawText(QRectF(0, 360, e.w, 22), Qt::AlignCenter, QStringLiteral("Starting..."));
}

void scrollPiece(QPainter& p, const Entry& e, const QColor& c) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(1, 0, e.w - 2, e.h), (e.w - 2) / 2.0, (e.w - 2) / 2.0);
}

void checkBox(QPainter& p, int side, bool ticked) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF r(2.5, 2.5, side - 5, side - 5);
  p.setPen(QPen(ticked ? colour::kTeal : QColor(150, 170, 175), 1.2));
  p.setBrush(ticked ? colour::kTeal : colour::kWhite);
  p.drawRoundedRect(r, 3, 3);
  if (ticked) drawGlyph(p, r.adjusted(1, 1, -1, -1), Glyph::Check, colour::kWhite, 2);
}

// ---------------------------------------------------------------- format tiles

// The pictures of the format chooser's tiles come from its catalogue: every
// entry names its own icon, and each is drawn here from the entry's category
// and label, so no tile can show a missing picture.
struct FormatIcon {
  QString path;      // below image/
  QString category;  // Video, Audio, HD, Web or Device
  QString label;
  int index = 0;     // position in the catalogue, for the device colours
};

// The source files the pictures are drawn from; the environment may name
// copies elsewhere (a test runs the generator where the source tree is out
// of its reach).
QString sourceFile(const char* variable, const char* builtIn) {
  return qEnvironmentVariable(variable, QString::fromUtf8(builtIn));
}

QList<FormatIcon> formatIcons() {
  QList<FormatIcon> icons;
  QFile file(sourceFile("REELWARDEN_FORMAT_CATALOGUE", REELWARDEN_FORMAT_CATALOGUE));
  QDomDocument document;
  if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) {
    std::fprintf(stderr, "artwork: cannot read the format catalogue %s\n", qPrintable(file.fileName()));
    return icons;
  }
  int index = 0;
  for (const char* tag : {"Video", "Audio", "HD", "Web", "Device"}) {
    const QDomElement category = document.documentElement().firstChildElement(tag);
    for (QDomElement at = category.firstChildElement(); !at.isNull();) {
      FormatIcon icon;
      icon.path = at.text().mid(QStringLiteral("/image/").size());
      icon.category = tag;
      at = at.nextSiblingElement();
      icon.label = at.text().section(QStringLiteral("---"), 0, 0);
      icon.index = index++;
      at = at.nextSiblingElement().nextSiblingElement();
      if (!icon.path.isEmpty()) icons << icon;
    }
  }
  return icons;
}

// The usual sites the program ships, each drawn as a small page with the
// site's name, for its cell until the person adds sites of their own.
struct SiteIcon {
  QString title;
  int index = 0;
};

QList<SiteIcon> siteIcons() {
  QList<SiteIcon> icons;
  QFile file(sourceFile("REELWARDEN_USUAL_SITES", REELWARDEN_USUAL_SITES));
  QDomDocument document;
  if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) {
    std::fprintf(stderr, "artwork: cannot read the usual sites %s\n", qPrintable(file.fileName()));
    return icons;
  }
  int index = 0;
  for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (!e.tagName().startsWith(QLatin1String("Url_")) || e.attribute("url").isEmpty()) continue;
    icons << SiteIcon{e.attribute("title"), index++};
  }
  return icons;
}

void sitePage(QPainter& p, const Entry& e, const SiteIcon& site) {
  static const QColor accents[] = {QColor(214, 48, 49), QColor(26, 158, 219), QColor(0, 102, 220),
                                   QColor(200, 30, 40),  QColor(90, 90, 96),   QColor(120, 70, 200),
                                   QColor(50, 120, 180), QColor(12, 61, 145)};
  const QColor accent = accents[site.index % (sizeof(accents) / sizeof(accents[0]))];
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillRect(QRect(0, 0, e.w, e.h), QColor(250, 251, 251));
  // Header band with the site's name, then a grid of video cards.
  const int band = e.h / 5;
  p.fillRect(QRect(0, 0, e.w, band), accent);
  p.setPen(colour::kWhite);
  p.setFont(uiFont(band * 0.42, QFont::DemiBold));
  p.drawText(QRectF(band * 0.4, 0, e.w - band * 0.8, band), Qt::AlignVCenter | Qt::AlignLeft, site.title);
  const int margin = e.w / 24, cols = 3, rows = 2;
  const qreal cw = (e.w - margin * (cols + 1)) / qreal(cols);
  const qreal ch = (e.h - band - margin * (rows + 1)) / qreal(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const QRectF card(margin + c * (cw + margin), band + margin + r * (ch + margin), cw, ch);
      const QRectF still(card.left(), card.top(), card.width(), card.height() * 0.68);
      QColor tint = accent.lighter(150 + 12 * ((r * cols + c) % 4));
      p.setPen(Qt::NoPen);
      p.setBrush(tint);
      p.drawRoundedRect(still, 6, 6);
      drawGlyph(p, QRectF(still.center().x() - 14, still.center().y() - 14, 28, 28), Glyph::Play,
                QColor(255, 255, 255, 220));
      p.setBrush(QColor(214, 220, 222));
      p.drawRoundedRect(QRectF(card.left(), still.bottom() + 8, card.width() * 0.9, 9), 4, 4);
      p.drawRoundedRect(QRectF(card.left(), still.bottom() + 22, card.width() * 0.6, 9), 4, 4);
    }
}

QString fitText(QPainter& p, const QString& text, const QRectF& box, double largest, int weight) {
  double px = largest;
  while (px > 7 && (QFontMetricsF(uiFont(px, weight)).horizontalAdvance(text) > box.width() ||
                    QFontMetricsF(uiFont(px, weight)).height() > box.height()))
    px -= 0.5;
  p.setFont(uiFont(px, weight));
  return text;
}

// A file card with a folded corner: the category's colour on top, the
// format's name in large letters below.
void formatCard(QPainter& p, const Entry& e, const FormatIcon& icon) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QColor ink = colour::kTeal;
  Glyph glyph = Glyph::Film;
  QString name = icon.label;
  if (icon.category == "Audio") { ink = QColor(214, 108, 52); glyph = Glyph::Volume; }
  if (icon.category == "HD") { ink = QColor(58, 82, 168); glyph = Glyph::Screen; }
  if (icon.category == "Web") { ink = QColor(62, 150, 80); glyph = Glyph::Globe; }
  for (const char* prefix : {"HD ", "Web "})
    if (name.startsWith(prefix)) name = name.mid(int(qstrlen(prefix)));

  const qreal w = e.w, h = e.h, fold = 14;
  const QRectF card(8.5, 2.5, w - 17, h - 5);
  QPainterPath outline;
  outline.moveTo(card.topLeft());
  outline.lineTo(card.right() - fold, card.top());
  outline.lineTo(card.right(), card.top() + fold);
  outline.lineTo(card.bottomRight());
  outline.lineTo(card.bottomLeft());
  outline.closeSubpath();
  p.setPen(QPen(ink.darker(115), 1));
  p.setBrush(colour::kWhite);
  p.drawPath(outline);
  p.save();
  p.setClipPath(outline);
  p.fillRect(QRectF(card.left(), card.top(), card.width(), 22), ink);
  p.restore();
  QPainterPath corner;
  corner.moveTo(card.right() - fold, card.top());
  corner.lineTo(card.right() - fold, card.top() + fold);
  corner.lineTo(card.right(), card.top() + fold);
  corner.closeSubpath();
  p.setBrush(ink.lighter(150));
  p.drawPath(corner);
  drawGlyph(p, QRectF(card.left() + 5, card.top() + 4, 14, 14), glyph, colour::kWhite);
  if (icon.category == "HD") {
    p.setPen(colour::kWhite);
    p.setFont(uiFont(10, QFont::Bold));
    p.drawText(QRectF(card.left() + 21, card.top(), 20, 22), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("HD"));
  }
  const QRectF textBox(card.left() + 2, card.top() + 24, card.width() - 4, card.height() - 26);
  p.setPen(ink.darker(135));
  fitText(p, name, textBox, 15, QFont::Black);
  p.drawText(textBox, Qt::AlignCenter, name);
}

QString monogram(const QString& label) {
  const QStringList words = label.split(' ', Qt::SkipEmptyParts);
  if (words.size() > 1) {
    QString out;
    for (const QString& w : words) out += w.at(0).toUpper();
    return out.left(3);
  }
  return label.size() <= 3 ? label : label.left(2);
}

// A device in outline, its screen in a colour of its own with the device's
// initials on it.
void deviceIcon(QPainter& p, const Entry& e, const FormatIcon& icon) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const QString l = icon.label.toLower();
  enum { Phone, Tablet, Player, Console, Tv } kind = Phone;
  if (l.contains("pad") || l.contains("tab") || l.contains("kindle") || l.contains("surface") || l.contains("archos"))
    kind = Tablet;
  if (l.contains("ipod") || l.contains("psp")) kind = Player;
  if (l.contains("xbox") || l.contains("playstation")) kind = Console;
  if (l.contains("tv") || l.contains("dvd")) kind = Tv;
  QColor screen = QColor::fromHsv((icon.index * 47) % 360, 120, 190);
  const QColor body(52, 64, 70);
  const qreal w = e.w, h = e.h;
  QRectF glass;
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  switch (kind) {
    case Phone: {
      const QRectF r(w / 2 - 15, 3, 30, h - 6);
      p.drawRoundedRect(r, 6, 6);
      glass = r.adjusted(3, 7, -3, -9);
      p.setBrush(QColor(120, 132, 138));
      p.drawEllipse(QPointF(r.center().x(), r.bottom() - 4.5), 2.2, 2.2);
      break;
    }
    case Tablet: {
      const QRectF r(6, 8, w - 12, h - 16);
      p.drawRoundedRect(r, 6, 6);
      glass = r.adjusted(6, 4, -6, -4);
      break;
    }
    case Player: {
      const QRectF r(w / 2 - 17, 4, 34, h - 8);
      p.drawRoundedRect(r, 7, 7);
      glass = QRectF(r.left() + 4, r.top() + 4, r.width() - 8, r.height() * 0.45);
      p.setBrush(QColor(120, 132, 138));
      p.drawEllipse(QPointF(r.center().x(), r.bottom() - 15), 10, 10);
      p.setBrush(body);
      p.drawEllipse(QPointF(r.center().x(), r.bottom() - 15), 4, 4);
      break;
    }
    case Console: {
      const QRectF box(10, 6, w - 20, 30);
      p.drawRoundedRect(box, 4, 4);
      glass = box.adjusted(4, 4, -4, -4);
      QPainterPath pad;
      pad.addRoundedRect(QRectF(12, 40, w - 24, 18), 9, 9);
      p.drawPath(pad);
      p.setBrush(screen);
      p.drawEllipse(QPointF(w - 20, 49), 2.5, 2.5);
      p.drawRect(QRectF(17, 48, 8, 2.5));
      p.drawRect(QRectF(19.75, 45.25, 2.5, 8));
      p.setBrush(body);
      break;
    }
    case Tv: {
      const QRectF r(4, 8, w - 8, h - 22);
      p.drawRoundedRect(r, 4, 4);
      glass = r.adjusted(4, 4, -4, -4);
      p.drawRect(QRectF(w / 2 - 3, r.bottom(), 6, 6));
      p.drawRoundedRect(QRectF(w / 2 - 14, r.bottom() + 6, 28, 4), 2, 2);
      break;
    }
  }
  QLinearGradient g(glass.topLeft(), glass.bottomRight());
  g.setColorAt(0, screen.lighter(120));
  g.setColorAt(1, screen.darker(115));
  p.setBrush(g);
  p.drawRoundedRect(glass, 2, 2);
  const QString text = monogram(icon.label);
  p.setPen(colour::kWhite);
  fitText(p, text, glass.adjusted(1, 1, -1, -1), 16, QFont::Black);
  p.drawText(glass, Qt::AlignCenter, text);
}

// ---------------------------------------------------------------- the table

std::vector<Entry> pictures() {
  using L = Look;
  using G = Glyph;
  const QColor teal = colour::kTeal, dark = colour::kTealDark;
  std::vector<Entry> t;
  auto add = [&](Entry e) { t.push_back(std::move(e)); };

  // Main window.
  add(band("main_Top.png", 837, 52, colour::kTeal, colour::kTealDark));
  add(band("main_foot.png", 837, 24, QColor(232, 238, 240), QColor(214, 224, 227)));
  add(custom("bottomright.png", 12, 12, gripCorner));
  add(custom("Corvane_LOGO.png", 180, 44, [](QPainter& p, const Entry& e) { wordmark(p, e, colour::kWhite, "Corvane"); }));
  add(custom("IPAD_128.png", 128, 128, appIcon));
  add(strip("Home_icon_btn.png", 32, 32, L::TitleIcon, "", G::Home));
  add(strip("button_main_menu.png", 32, 32, L::TitleIcon, "", G::Menu));
  add(strip("ABOUT_icon_btn.png", 32, 32, L::TitleIcon, "", G::Info));
  add(strip("HELP_icon_btn.png", 32, 32, L::TitleIcon, "", G::Help));
  add(strip("Download_BTN_TOP.png", 140, 40, L::TopTab, "Download", G::Download));
  add(strip("Online_BTN_TOP.png", 140, 40, L::TopTab, "Online Video", G::Globe));
  add(custom("tilteBar_image.png", 200, 30, [](QPainter& p, const Entry& e) { wordmark(p, e, colour::kWhite, "Clipharbor"); }));
  add(custom("LINE.png", 2, 22, [](QPainter& p, const Entry&) {
    p.fillRect(QRect(0, 0, 1, 22), QColor(0, 0, 0, 50));
    p.fillRect(QRect(1, 0, 1, 22), QColor(255, 255, 255, 120));
  }));

  // Small dialogs of the common controls.
  add(withText(panel("Close_message.png", 329, 163, "Close", {"When I close the main window:"}), 22, 40));
  add(withText(panel("Free_Clipharbor.png", 449, 140, "Information",
                     {"Are you sure you want to delete the selected item(s)?"}), 24, 54, false, G::Warning));
  add(custom("about.png", 540, 430, aboutPicture));
  add(custom("start_bg.png", 560, 430, splashPicture));
  add(withText(panel("tip.png", 420, 180, "Tip", {"Done."}), 24, 60));
  add(strip("OK_btn.png", 75, 23, L::Primary, "OK"));
  add(strip("Cancel_btn.png", 75, 23, L::Secondary, "Cancel"));
  add(strip("BUTTON_OK_m.png", 70, 23, L::Primary, "OK"));
  add(strip("BUTTON_Cancel_m.png", 70, 23, L::Secondary, "Cancel"));
  // On the teal title bands and over the darkened top of a picture tile.
  add(custom("button_close.png", 14, 14, [](QPainter& p, const Entry& e) {
    for (int f = 0; f < 4; ++f) closeStrip(p, e, f, colour::kWhite, QColor(255, 255, 255, 55));
  }, 4));
  add(band("bg_white.png", 16, 16, colour::kWhite, colour::kWhite));

  // Preferences.
  {
    // The dialog stretches rows 0..36 to 69 rows, so that band carries no text.
    Entry e = panel("Preferences_bg.png", 445, 410, "", {}, 37);
    // Rows 37..114 are never shown; the body starts at row 115 of the picture.
    add(e);
  }
  add(strip("General_btn.png", 95, 30, L::Tab, "General"));
  add(strip("pre_Download_btn.png", 95, 30, L::Tab, "Download"));
  add(strip("Location_btn.png", 95, 30, L::Tab, "Location"));
  {
    Entry e = panel("pre_genral.png", 441, 256, "", {"Updates:", "When I close the main window:"}, 0, false);
    e.panel.at = {QPoint(20, 72), QPoint(20, 150)};
    add(e);
    e = panel("pre_download.png", 441, 256, "", {"Max. tasks:", "Repair downloads:", "Reset settings:"}, 0, false);
    e.panel.at = {QPoint(20, 61), QPoint(20, 142), QPoint(20, 220)};
    add(e);
  }
  {
    Entry e = withFields(panel("Pre_location.png", 441, 256, "", {"Download folder:", "Conversion folder:"}, 0, false),
                         {QRect(20, 33, 396, 64), QRect(20, 153, 396, 64)});
    e.panel.at = {QPoint(20, 8), QPoint(20, 128)};
    add(e);
  }
  add(strip("btn_repair.png", 75, 23, L::Secondary, "Repair"));
  add(strip("btn_Reset_warning.png", 75, 23, L::Warning, "Reset"));
  add(strip("Change_btn.png", 75, 23, L::Secondary, "Change"));
  add(strip("btn_default.png", 75, 23, L::Secondary, "Default"));
  add(strip("btn_cancel.png", 75, 23, L::Secondary, "Cancel"));
  add(panel("supported_video_sites_BG.png", 615, 471, "Supported Video Sites"));

  // Download page.
  add(custom("Videoprogress_bg.png", 837, 98, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) rowBackground(p, e, f); }, 4));
  add(custom("small_Videoprogress_bg.png", 837, 47, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) rowBackground(p, e, f); }, 4));
  add(custom("line_else.png", 361, 10, [](QPainter& p, const Entry& e) { track(p, e, QColor(214, 222, 224), QColor(226, 232, 234)); }));
  add(custom("line_contacts.png", 361, 10, [](QPainter& p, const Entry& e) { track(p, e, colour::kTealLight, colour::kTeal); }));
  add(custom("Video_icon.png", 81, 61, thumbFrame));
  add(icon("icon_waiting.png", 16, G::Hourglass, colour::kMuted));
  add(icon("icon_Failed.png", 16, G::Cross, colour::kBad));
  add(icon("icon_web.png", 16, G::Globe, teal));
  add(icon("icon_youtube.png", 16, G::Film, colour::kBad));
  add(icon("sure_icon.png", 21, G::Check, colour::kGood));
  add(strip("1refresh_BTN.png", 23, 23, L::LightIcon, "", G::Refresh));
  add(strip("1Clock_BTN.png", 23, 23, L::LightIcon, "", G::Clock));
  add(strip("1Stop_BTN.png", 23, 23, L::LightIcon, "", G::Pause));
  add(strip("1Play_BTN.png", 23, 23, L::LightIcon, "", G::Play));
  add(strip("Close_btn.png", 23, 23, L::LightIcon, "", G::Close));
  add(strip("BTN_T.png", 22, 22, L::LightIcon, "", G::Edit));
  add(strip("button_Convet.png", 75, 23, L::Primary, "Convert"));
  add(strip("button_Cancel_1.png", 75, 23, L::Secondary, "Cancel"));
  add(strip("BTN_Cancel_1.png", 75, 23, L::Secondary, "Cancel"));
  // The resource dialog has a window frame with its title and draws its own
  // texts from the top: the picture carries neither band nor words.
  add(panel("news_bg.png", 445, 471, "", {}, 0, false));
  add(strip("Download_Now_btn.png", 110, 28, L::Primary, "Download Now"));
  add(strip("Customize_btn.png", 110, 28, L::Secondary, "Customize"));
  add(strip("btn_folder.png", 28, 24, L::LightIcon, "", G::Folder));
  add(band("FOOT_2.png", 837, 36, QColor(236, 242, 244), QColor(222, 231, 234)));
  add(icon("search_image.png", 16, G::Search, colour::kMuted));
  add(strip("lliebiao_btn.png", 26, 24, L::Tab, "", G::Grid));
  add(strip("lliebiao2_btn.png", 26, 24, L::Tab, "", G::Rows));
  add(strip("Pause-All_btn.png", 96, 24, L::Secondary, "Pause All", G::Pause));
  add(strip("Resume_All_btn.png", 96, 24, L::Secondary, "Resume All", G::Play));
  add(withFields(withText(panel("login_YouTube_Bg.png", 450, 231, "Sign in",
                                {"The site asks you to sign in."}), 91, 44),
                 {QRect(165, 70, 142, 21), QRect(165, 115, 142, 21)}));
  add(band("btn_bg.png", 837, 50, QColor(246, 249, 250), QColor(228, 236, 239)));
  add(custom("BTN_Downloading.png", 160, 36, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) headerTab(p, e, f, "Downloading", Glyph::Download, 118); }, 4));
  add(custom("BTN_Downloaded.png", 154, 36, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) headerTab(p, e, f, "Downloaded", Glyph::Check, 112); }, 4));
  add(custom("BTN_Converted.png", 142, 36, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) headerTab(p, e, f, "Converted", Glyph::Film, 100); }, 4));
  add(strip("BTN_Paste_URL.png", 120, 30, L::Primary, "Paste URL", G::Plus));
  add(custom("OFF_btn.png", 56, 22, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) switchStrip(p, e, f, false); }, 4));
  add(custom("on_btn.png", 56, 22, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) switchStrip(p, e, f, true); }, 4));
  add(withText(panel("Clipboard_information.png", 400, 150, "Information",
                     // Two lines: the OK button sits in the bottom right corner.
                     {"There is no video address on the clipboard.",
                      "Copy a page address, then press Paste URL."}), 24, 50, false, G::Info));
  // The empty-list page stretches its picture over the page: drawn at the
  // page's size in the window's first size, so it shows there unscaled.
  add(withText(panel("1middle_BG.png", 835, 515, "", {"No task is downloading.", "Press Paste URL to add a video."}, 0, false), 0, 300, true, G::Download));
  add(withText(panel("bg_downloaded.png", 835, 515, "", {"No downloaded files yet."}, 0, false), 0, 300, true, G::Folder));
  add(withText(panel("bg_Converted.png", 835, 515, "", {"No converted files yet."}, 0, false), 0, 300, true, G::Film));

  // Format chooser.
  add(panel("2222.png", 320, 506, "", {}, 0));  // the category tabs sit at its top
  add(band("bottom_format.png", 318, 46, QColor(236, 242, 244), QColor(224, 233, 236)));
  add(custom("format_item.png", 90, 116, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) formatTile(p, e, f); }, 4));
  add(custom("star_btn.png", 16, 16, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) starStrip(p, e, f); }, 4));
  add(strip("Favorite_btn.png", 72, 28, L::Tab, "Favorite"));
  add(strip("Format_btn.png", 72, 28, L::Tab, "Format"));
  add(strip("Device_btn.png", 72, 28, L::Tab, "Device"));
  add(strip("sreach_btn.png", 72, 28, L::Tab, "Search"));
  add(strip("Video_btn.png", 66, 22, L::Tab, "Video"));
  add(strip("Audio_btn.png", 66, 22, L::Tab, "Audio"));
  add(strip("HD_btn.png", 66, 22, L::Tab, "HD"));
  add(strip("WEB_btn.png", 66, 22, L::Tab, "Web"));

  // Lists and rename.
  add(custom("PLAY_BTN_play.png", 55, 55, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) playState(p, e, f); }, 4));
  add(icon("icon_clock.png", 16, G::Clock, colour::kMuted));
  add(icon("icon_Size.png", 16, G::Disk, colour::kMuted));
  add(icon("icon_Type.png", 16, G::File, colour::kMuted));
  add(icon("icon_screen-size.png", 16, G::Screen, colour::kMuted));
  // The rename dialog's editor lies at (16, 53), its buttons at y 100, its message at y 135.
  // A thinner band than the dialogs' usual one: the label stands clear of it.
  add(withFields(withText(panel("Edit_bg.png", 430, 184, "Rename", {"New name:"}, 30), 16, 34), {QRect(16, 54, 398, 40)}));

  // Player.
  add(band("PlayerImage/top.png", 990, 30, QColor(44, 62, 70), colour::kBarDark));
  add(band("PlayerImage/bottom.PNG", 990, 92, colour::kBarDark, colour::kBarDarker));
  add(band("PlayerImage/bar_bg.png", 228, 30, QColor(40, 56, 64), QColor(34, 48, 55)));
  add(custom("PlayerImage/play_list.png", 228, 30, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) playlistRow(p, e, f); }, 4));
  add(strip("PlayerImage/close_play.png", 21, 20, L::DarkIcon, "", G::Close));
  add(custom("PlayerImage/Slider.png", 10, 120, [](QPainter& p, const Entry& e) { scrollPiece(p, e, QColor(214, 214, 214)); }));
  add(custom("PlayerImage/scroll_Slider.png", 10, 40, [](QPainter& p, const Entry& e) { scrollPiece(p, e, QColor(174, 176, 164)); }));
  add(custom("PlayerImage/slider_M.png", 10, 6, [](QPainter& p, const Entry& e) { p.fillRect(QRect(1, 0, e.w - 2, e.h), QColor(174, 176, 164)); }));
  add(strip("PlayerImage/upallow.png", 10, 10, L::LightIcon, "", G::Up));
  add(strip("PlayerImage/downallow.png", 10, 10, L::LightIcon, "", G::Down));
  add(custom("PlayerImage/line.png", 400, 6, [](QPainter& p, const Entry& e) { track(p, e, QColor(70, 88, 96), QColor(84, 102, 110)); }));
  add(custom("PlayerImage/line1.png", 400, 6, [](QPainter& p, const Entry& e) { track(p, e, colour::kTealLight, colour::kTeal); }));
  // The control bar, 50 px high: the position row (10 px) along the top and
  // the transport row (19 px) 21 px below it fill it exactly. The switches
  // on the right stand at y 23 (18 px high) and y 19 (26 px high), so both
  // kinds are centred on y 32, with the time label and the volume slider.
  // The glyphs are sized by hand to look alike whatever the button's size.
  add(strip("PlayerImage/Play_mute_on_btn1.png", 10, 10, L::DarkIcon, "", G::None));
  add(barButton("PlayerImage/PLAY_BTN_Deceleration.png", 20, 10, G::Slower, 15));
  add(barButton("PlayerImage/PLAY_BTN_Aceleration.png", 20, 10, G::Faster, 15));
  add(barButton("PlayerImage/Play_btn_Full_Screen1.png", 24, 18, G::FullScreen, 19));
  add(barButton("PlayerImage/Play_btn_back_Screen.png", 24, 18, G::NormalScreen, 19));
  add(barButton("PlayerImage/Play_btn_playlist1.png", 24, 18, G::ListOpen, 19));
  add(barButton("PlayerImage/Play_btn_playlist.png", 24, 18, G::ListClose, 19));
  add(barButton("PlayerImage/Play_btn_Open_files.png", 24, 18, G::Folder, 19));
  add(barButton("PlayerImage/Burst_shooting.png", 24, 26, G::Burst, 19));
  add(barButton("PlayerImage/Play_btn_Snapshot.png", 24, 26, G::Camera, 19));
  add(barButton("PlayerImage/Play_Stop_btn.png", 22, 19, G::Stop, 19));
  add(barButton("PlayerImage/Play_previous_btn.png", 22, 19, G::Previous, 21));
  add(barButton("PlayerImage/Play_pase_btn.png", 24, 19, G::Pause, 25));
  add(barButton("PlayerImage/Play_pase_PLAY_btn.png", 24, 19, G::Play, 25));
  add(barButton("PlayerImage/Play_next_btn.png", 22, 19, G::Next, 21));
  add(barButton("PlayerImage/Play_mute_on_btn.png", 22, 19, G::Volume, 19));
  add(barButton("PlayerImage/Play_mute_btn.png", 22, 19, G::Mute, 19));
  add(band("playlist_bg.PNG", 228, 549, QColor(36, 50, 58), QColor(28, 40, 46)));

  add(strip("btn_play_about.png", 28, 23, L::Secondary, "...", G::None));

  // Online browser.
  add(strip("Download_button.png", 200, 31, L::Primary, "Download this video", G::Download));
  add(custom("add_information_bg.png", 280, 80, addedNotice));
  add(strip("web_left_btn.png", 20, 30, L::LightIcon, "", G::Left));
  add(strip("web_right_btn.png", 20, 30, L::LightIcon, "", G::Right));
  add(strip("tab_addNew.png", 30, 30, L::LightIcon, "", G::Plus));
  add(strip("tab_btn.png", 180, 30, L::Tab, ""));
  // A tab's close mark: the cross fills its button, not a speck in a corner.
  add(custom("tab_close.png", 14, 14, tealCloseStrip, 4));
  add(strip("web_btn_home.png", 28, 28, L::LightIcon, "", G::Home));
  add(strip("web_btn_left.png", 28, 28, L::LightIcon, "", G::Left));
  add(strip("web_btn_right.png", 28, 28, L::LightIcon, "", G::Right));
  add(strip("web_btn_refresh.png", 28, 28, L::LightIcon, "", G::Refresh));
  add(strip("btn_copy.png", 56, 24, L::Secondary, "Copy"));
  add(strip("btn_next.png", 44, 24, L::Primary, "Go"));
  add(custom("add_btn.png", 150, 106, [](QPainter& p, const Entry& e) { for (int f = 0; f < 4; ++f) addSign(p, e, f); }, 4));
  add(custom("bottom_selectbg.png", 160, 118, [](QPainter& p, const Entry& e) { cellBackground(p, e, false); }));
  add(custom("selectbg.png", 160, 118, [](QPainter& p, const Entry& e) { cellBackground(p, e, true); }));
  add(custom("urlitem_top.png", 150, 26, overlayTop));
  add(custom("web_icon_nothing.png", 150, 106, noPicture));
  {
    // The entries sit at (38, 58) and (38, 171); both boxes end at one right
    // edge, and the thinner band leaves the first label room above its box.
    Entry e = withFields(panel("Add_New_Website.png", 474, 284, "Add New Website", {"Address:", "Title:"}, 30),
                         {QRect(38, 58, 404, 58), QRect(38, 171, 404, 29)});
    e.panel.at = {QPoint(38, 35), QPoint(38, 148)};
    add(e);
  }
  {
    // A framed window whose title bar the system draws: no band of its own.
    // Each label stands left of its box; the dialog puts the format list on
    // the upper box and the folder on the lower one.
    Entry e = withFields(panel("Sanpshot_Settings_BG.png", 540, 214, "", {"Format:", "Save to:"}, 0),
                         {QRect(107, 32, 122, 22), QRect(107, 84, 360, 22)});
    e.panel.at = {QPoint(24, 34), QPoint(24, 86)};
    add(e);
  }
  add(strip("BTN_OK_Message.png", 75, 23, L::Primary, "OK"));
  add(strip("Btn_Cancel_2.png", 75, 23, L::Secondary, "Cancel"));

  // Framed message dialog.
  // A light title band: the dialog writes its title on it in black.
  add(custom("pic/message_top.png", 40, 36, [](QPainter& p, const Entry& e) {
    QLinearGradient g(0, 0, 0, e.h);
    g.setColorAt(0, QColor(236, 244, 246));
    g.setColorAt(1, QColor(218, 232, 236));
    p.fillRect(QRect(0, 0, e.w, e.h), g);
    p.fillRect(QRect(0, e.h - 1, e.w, 1), colour::kTealLight);
  }));
  add(band("pic/message_bottom.png", 40, 28, colour::kPage, QColor(230, 238, 240)));
  add(band("pic/message_line_left.png", 1, 8, dark, dark));
  add(band("pic/message_line_right.png", 1, 8, dark, dark));
  add(custom("pic/icon.png", 22, 22, [](QPainter& p, const Entry& e) { drawGlyph(p, QRectF(2, 2, e.w - 4, e.h - 4), Glyph::Logo, colour::kTeal); }));
  add(icon("pic/warning.png", 32, G::Warning, colour::kWarn));
  add(icon("pic/Success.png", 32, G::Check, colour::kGood));
  add(icon("pic/error.png", 32, G::Cross, colour::kBad));
  add(strip("pic/button_ok.png", 75, 23, L::Primary, "OK"));
  add(strip("pic/button_cancel.png", 75, 23, L::Secondary, "Cancel"));
  add(strip("pic/button_yes.png", 75, 23, L::Primary, "Yes"));
  add(strip("pic/button_no.png", 75, 23, L::Secondary, "No"));
  add(strip("pic/button_Restart.png", 90, 23, L::Primary, "Restart"));
  add(strip("pic/button_Restart_later.png", 90, 23, L::Secondary, "Later"));
  add(custom("pic/button_close.png", 14, 14, tealCloseStrip, 4));

  // Pictures of the usual sites shipped with the program, named by title
  // (the shipped titles are plain file names).
  for (const SiteIcon& site : siteIcons()) {
    const QString path = QStringLiteral("urlicon/web_icon_%1.png").arg(site.title);
    add(custom(qPrintable(path), 600, 424, [site](QPainter& p, const Entry& e) { sitePage(p, e, site); }));
  }

  // Format tiles, one picture per catalogue entry.
  for (const FormatIcon& icon : formatIcons()) {
    add(custom(qPrintable(icon.path), 64, 64, [icon](QPainter& p, const Entry& e) {
      if (icon.category == "Device")
        deviceIcon(p, e, icon);
      else
        formatCard(p, e, icon);
    }));
  }
  return t;
}

// The straight-alpha copy of a picture drawn premultiplied, made on this
// thread. QImage::convertToFormat splits a large picture over Qt's thread
// pool and waits for every slice: a pool thread that cannot be started (a
// loaded machine, a thread limit) would leave the generator waiting forever.
// A single row is far below the size Qt splits, and Qt's own conversion
// keeps every pixel as it was.
QImage unpremultiplied(const QImage& drawn) {
  QImage out(drawn.size(), QImage::Format_ARGB32);
  for (int y = 0; y < drawn.height(); ++y) {
    const QImage row(drawn.constScanLine(y), drawn.width(), 1, drawn.bytesPerLine(), drawn.format());
    const QImage converted = row.convertToFormat(QImage::Format_ARGB32);
    std::memcpy(out.scanLine(y), converted.constScanLine(0), std::size_t(drawn.width()) * 4);
  }
  return out;
}

QImage render(const Entry& e) {
  const int frames = e.frames();
  QImage img(e.w * frames, e.h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  if (e.draw) {
    e.draw(p, e);
  } else {
    switch (e.kind) {
      case Kind::Strip:
        for (int f = 0; f < 4; ++f)
          drawButtonFrame(p, QRectF(f * e.w, 0, e.w, e.h), e.look, static_cast<FrameState>(f), e.caption, e.glyph,
                          e.glyphSide);
        if (e.glyph == Glyph::None && e.caption.isEmpty() && e.look == Look::DarkIcon) {
          // A plain round knob.
          p.setRenderHint(QPainter::Antialiasing, true);
          for (int f = 0; f < 4; ++f) {
            p.setPen(Qt::NoPen);
            p.setBrush(f == 3 ? colour::kDisabledFill : (f == 0 ? colour::kWhite : colour::kTealLight));
            p.drawEllipse(QRectF(f * e.w + 1, 1, e.w - 2, e.h - 2));
          }
        }
        break;
      case Kind::Panel:
        drawPanel(p, e.panel);
        break;
      case Kind::Band: {
        QLinearGradient g(0, 0, 0, e.h);
        g.setColorAt(0, e.top);
        g.setColorAt(1, e.bottom);
        p.fillRect(img.rect(), g);
        break;
      }
      case Kind::Icon:
        drawGlyph(p, QRectF(0, 0, e.w, e.h).adjusted(1, 1, -1, -1), e.glyph, e.top);
        break;
      case Kind::Custom:
        break;
    }
  }
  p.end();
  return unpremultiplied(img);
}

bool savePng(const QImage& img, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (img.save(path, "PNG")) return true;
  std::fprintf(stderr, "artwork: cannot write %s\n", qPrintable(path));
  return false;
}

// Frames of the animations, assembled into GIFs by the ffmpeg program.
QImage barFrame(int i, int count) {
  const int w = 344, h = 12;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  drawRoundedBar(p, QRectF(0, 0, w, h), QColor(214, 226, 230), QColor(228, 236, 239));
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, w, h), h / 2.0, h / 2.0);
  p.setClipPath(clip);
  // The runner crosses the bar once per loop; it starts half in view and is
  // drawn a second time one period back, so every frame shows it and the
  // loop joins without a jump.
  const qreal runner = 110;
  const qreal period = w + runner;
  const qreal x = -runner / 2 + period * i / count;
  for (const qreal at : {x, x - period}) {
    QLinearGradient g(at, 0, at + runner, 0);
    g.setColorAt(0, QColor(36, 134, 159, 0));
    g.setColorAt(0.5, colour::kTeal);
    g.setColorAt(1, QColor(36, 134, 159, 0));
    p.fillRect(QRectF(at, 0, runner, h), g);
  }
  p.end();
  return img;
}

QImage spinnerFrame(int i, int count) {
  const int w = 54, h = 42;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QPointF c(w / 2.0, h / 2.0);
  for (int k = 0; k < count; ++k) {
    const qreal a = 2 * M_PI * k / count - M_PI / 2;
    const int age = (i - k + count) % count;
    QColor dot = colour::kTeal;
    dot.setAlpha(255 - age * (200 / count));
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    const qreal r = 3.2 - age * 1.6 / count;
    p.drawEllipse(QPointF(c.x() + 13 * qCos(a), c.y() + 13 * qSin(a)), r, r);
  }
  p.end();
  return img;
}

bool makeGif(const QString& out, int count, int fps, const std::function<QImage(int, int)>& frame) {
  QTemporaryDir dir;
  if (!dir.isValid()) return false;
  for (int i = 0; i < count; ++i)
    if (!savePng(unpremultiplied(frame(i, count)),
                 dir.filePath(QString::asprintf("f%03d.png", i))))
      return false;
  QDir().mkpath(QFileInfo(out).absolutePath());
  // A few small frames: one thread each for decoding, filtering and encoding
  // is plenty, and a machine short of threads cannot make the step fail.
  const QStringList args = {
      "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-threads", "1", "-framerate", QString::number(fps),
      "-i", dir.filePath("f%03d.png"),
      "-filter_complex_threads", "1",
      "-filter_complex", "[0:v]split[a][b];[a]palettegen=reserve_transparent=1:stats_mode=full[p];"
                         "[b][p]paletteuse=dither=none:alpha_threshold=96",
      "-threads", "1", "-loop", "0", "-fflags", "+bitexact", "-flags:v", "+bitexact", out};
  QProcess ffmpeg;
  ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
  ffmpeg.start(QStringLiteral("ffmpeg"), args);
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
    std::fprintf(stderr, "artwork: ffmpeg could not make %s\n", qPrintable(out));
    return false;
  }
  return true;
}

bool writeCheckBoxes(const QString& dir) {
  // Named as the check-box style sheet uses them: "yes" is the unchecked look.
  const int side = 18;
  bool ok = true;
  for (bool ticked : {false, true}) {
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    checkBox(p, side, ticked);
    p.end();
    ok &= savePng(unpremultiplied(img),
                  dir + (ticked ? "/check_no.png" : "/check_yes.png"));
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == "--checkbox") return writeCheckBoxes(args[2]) ? 0 : 1;
  if (args.size() == 3 && args[1] == "--list") {
    // The names the generator makes, one a line (for the build and the tests).
    QFile list(args[2]);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    for (const Entry& e : pictures())
      list.write(QStringLiteral("%1 %2 %3 %4\n").arg(e.path).arg(e.w).arg(e.h).arg(e.frames()).toUtf8());
    list.write("start_bar.gif 344 12 1\nweb_loading.gif 54 42 1\n");
    return 0;
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: reelwarden_artwork <runtime-dir> | --checkbox <dir> | --list <file>\n");
    return 2;
  }
  const QString imageDir = args[1] + "/image";
  bool ok = true;
  for (const Entry& e : pictures()) ok &= savePng(render(e), imageDir + "/" + e.path);
  QDir().mkpath(imageDir + "/urlicon");
  ok &= makeGif(imageDir + "/start_bar.gif", 24, 20, barFrame);
  ok &= makeGif(imageDir + "/web_loading.gif", 12, 12, spinnerFrame);
  return ok ? 0 : 1;
}
