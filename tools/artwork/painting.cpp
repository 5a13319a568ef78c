/*
 * Draws the visual pieces of a small widget style with QPainter: line glyphs, button frames,
 * rounded bars and whole panels. Button frames pick fill and ink from a look and a state, then
 * hand the content to drawCaption, which sizes the text and calls drawGlyph for any symbol. Panels
 * paint background, fields, mark, text and border in that order, since later layers cover earlier
 * ones. The four drawing functions with external linkage save and restore the painter, so the
 * caller's pen, brush, font and clip survive; the helpers in the unnamed namespaces change it
 * freely and rely on that.
 */
#include "painting.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QtMath>

namespace artwork {

// Rounds to whole pixels and holds the result at 6 or more, because QFont takes only positive
// pixel sizes and callers pass a fraction of a box side. A request for 5.0 gives 6, and 13.8 gives
// 14.
QFont uiFont(double pixelSize, int weight) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(qMax(6, qRound(pixelSize)));
  f.setWeight(weight);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

namespace {

// Joins the points in the order given and closes the outline back to the first, so callers list
// each corner once. The first point must be a moveTo, or the path would begin with a stray line
// from the origin.
QPainterPath polygonPath(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& pt : points) {
    if (first) path.moveTo(pt);
    else path.lineTo(pt);
    first = false;
  }
  path.closeSubpath();
  return path;
}

// Fits the triangle exactly to the rectangle: one full vertical side, and the apex halfway down
// the opposite one. It draws with whatever pen and brush are current, so callers set NoPen and a
// brush first to get a solid shape without a widened edge.
void triangle(QPainter& p, const QRectF& r, bool pointsRight) {
  if (pointsRight)
    p.drawPath(polygonPath({r.topLeft(), QPointF(r.right(), r.center().y()), r.bottomLeft()}));
  else
    p.drawPath(polygonPath({r.topRight(), QPointF(r.left(), r.center().y()), r.bottomRight()}));
}

}  // namespace

// Scales each symbol from one number, the side of the largest square centred in the box, so a
// glyph keeps its proportions in a wide or tall box. Each case starts with an outline pen and no
// brush; cases that need a solid shape switch both themselves. The box guides the size but is not
// a clip, and a few strokes or letters may reach beyond it.
void drawGlyph(QPainter& p, const QRectF& box, Glyph glyph, const QColor& colour, qreal stroke) {
  // Returning before save() keeps the save and restore calls paired.
  if (glyph == Glyph::None) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  const qreal s = qMin(box.width(), box.height());
  const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  // A stroke of zero or less asks for automatic width, one eleventh of the side but at least 1.4.
  // A side of 22 gives 2.0, while 11 would give 1.0 and is raised to 1.4 so that small glyphs stay
  // visible.
  const qreal lw = stroke > 0 ? stroke : qMax<qreal>(1.4, s / 11.0);
  QPen pen(colour, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Most shapes are laid out in this inner square, which leaves a fifth of the side free all
  // round: with s = 100 it runs from 20 to 80. Offsets written with s are fractions of the full
  // side, those with in.width() fractions of the inner one.
  const QRectF in = r.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2);
  const QPointF c = r.center();

  switch (glyph) {
    case Glyph::None:
      break;
    case Glyph::Close:
    case Glyph::Cross: {
      const QRectF x = r.adjusted(s * 0.28, s * 0.28, -s * 0.28, -s * 0.28);
      p.drawLine(x.topLeft(), x.bottomRight());
      p.drawLine(x.topRight(), x.bottomLeft());
      break;
    }
    case Glyph::Play:
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      // The triangle is narrowed and moved right because its weight lies near the flat side. With
      // s = 100 it spans 28 to 79 rather than 20 to 80.
      triangle(p, QRectF(in.left() + s * 0.08, in.top(), in.width() * 0.85, in.height()), true);
      break;
    case Glyph::Pause:
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      // The bars take 12 to 38 and 62 to 88 percent of the inner width, so they mirror each other
      // around the centre.
      p.drawRoundedRect(QRectF(in.left() + in.width() * 0.12, in.top(), in.width() * 0.26, in.height()), 1, 1);
      p.drawRoundedRect(QRectF(in.left() + in.width() * 0.62, in.top(), in.width() * 0.26, in.height()), 1, 1);
      break;
    case Glyph::Stop:
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawRoundedRect(in.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04), 1.5, 1.5);
      break;
    case Glyph::Next:
    case Glyph::Previous: {
      const bool right = glyph == Glyph::Next;
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      const qreal bar = in.width() * 0.16;
      // The triangle gives up 1.4 bar widths: one for the bar and 0.4 as the gap between them.
      // Only Previous shifts the triangle right, since its bar stands on the left.
      const QRectF tri(in.left() + (right ? 0 : bar * 1.4), in.top(), in.width() - bar * 1.4, in.height());
      triangle(p, tri, right);
      p.drawRect(right ? QRectF(in.right() - bar, in.top(), bar, in.height())
                       : QRectF(in.left(), in.top(), bar, in.height()));
      break;
    }
    case Glyph::Faster:
    case Glyph::Slower: {
      const bool right = glyph == Glyph::Faster;
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      const qreal half = in.width() / 2;
      triangle(p, QRectF(in.left(), in.top(), half, in.height()), right);
      triangle(p, QRectF(in.left() + half, in.top(), half, in.height()), right);
      break;
    }
    case Glyph::Refresh: {
      // Qt measures arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
      // arc starts at 60 degrees and sweeps 280, ending at 340, which leaves an 80 degree opening
      // on the right.
      p.drawArc(in, 60 * 16, 280 * 16);
      const qreal a = qDegreesToRadians(60.0);
      // Finds the arc's starting point, where the arrowhead goes. The sine is subtracted because y
      // grows downwards on the painter while arc angles turn anticlockwise. Changing the start
      // angle of the arc means changing the 60 here too.
      const QPointF tip(c.x() + in.width() / 2 * qCos(a), c.y() - in.height() / 2 * qSin(a));
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawPath(polygonPath({tip + QPointF(-s * 0.16, -s * 0.06), tip + QPointF(s * 0.1, -s * 0.14),
                              tip + QPointF(s * 0.04, s * 0.16)}));
      break;
    }
    case Glyph::Clock:
      p.drawEllipse(in.adjusted(-s * 0.06, -s * 0.06, s * 0.06, s * 0.06));
      p.drawLine(c, QPointF(c.x(), in.top() + s * 0.06));
      p.drawLine(c, QPointF(c.x() + in.width() * 0.3, c.y()));
      break;
    case Glyph::Home:
      p.drawPath(polygonPath({QPointF(c.x(), in.top()), QPointF(in.right() + s * 0.04, c.y()),
                              QPointF(in.right() - s * 0.08, c.y()), QPointF(in.right() - s * 0.08, in.bottom()),
                              QPointF(in.left() + s * 0.08, in.bottom()), QPointF(in.left() + s * 0.08, c.y()),
                              QPointF(in.left() - s * 0.04, c.y())}));
      p.drawLine(QPointF(c.x() - s * 0.06, in.bottom()), QPointF(c.x() - s * 0.06, c.y() + s * 0.1));
      p.drawLine(QPointF(c.x() + s * 0.06, c.y() + s * 0.1), QPointF(c.x() + s * 0.06, in.bottom()));
      break;
    case Glyph::Menu:
      for (int i = 0; i < 3; ++i) {
        // The offsets from the inner top are 0.05, 0.302 and 0.554 of the side, which puts the
        // middle line almost exactly on the centre at 0.3.
        const qreal y = in.top() + s * 0.05 + i * in.height() * 0.42;
        p.drawLine(QPointF(in.left(), y), QPointF(in.right(), y));
      }
      break;
    case Glyph::Info:
    case Glyph::Help: {
      p.drawEllipse(in.adjusted(-s * 0.06, -s * 0.06, s * 0.06, s * 0.06));
      // uiFont's minimum applies here, so in a very small glyph the letter stops shrinking while
      // the ring around it continues to.
      p.setFont(uiFont(s * 0.5, QFont::Bold));
      p.drawText(in, Qt::AlignCenter, glyph == Glyph::Info ? QStringLiteral("i") : QStringLiteral("?"));
      break;
    }
    case Glyph::Folder: {
      QPainterPath path;
      path.moveTo(in.left(), in.top() + s * 0.06);
      path.lineTo(in.left() + in.width() * 0.4, in.top() + s * 0.06);
      path.lineTo(in.left() + in.width() * 0.5, in.top() + s * 0.16);
      path.lineTo(in.right(), in.top() + s * 0.16);
      path.lineTo(in.right(), in.bottom() - s * 0.04);
      path.lineTo(in.left(), in.bottom() - s * 0.04);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case Glyph::Plus:
      p.drawLine(QPointF(c.x(), in.top()), QPointF(c.x(), in.bottom()));
      p.drawLine(QPointF(in.left(), c.y()), QPointF(in.right(), c.y()));
      break;
    case Glyph::Star: {
      QPainterPath path;
      // Walks ten corners in steps of 36 degrees, even ones on the outer radius and odd ones on
      // the inner. Starting at -90 degrees puts the first point straight up, because y grows
      // downwards.
      for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2 == 0) ? s * 0.42 : s * 0.18;
        const qreal a = qDegreesToRadians(-90.0 + i * 36.0);
        const QPointF pt(c.x() + radius * qCos(a), c.y() + radius * qSin(a));
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
      }
      path.closeSubpath();
      p.setBrush(colour);
      p.setPen(QPen(colour, 1));
      p.drawPath(path);
      break;
    }
    case Glyph::Left:
    case Glyph::Right:
    case Glyph::Up:
    case Glyph::Down: {
      // In each direction t is the tip and a and b are the ends of the two arms. With s = 100, d
      // is 18, so Left has its tip at x = 32 and its arms ending at x = 60.8, 25.2 above and below
      // the centre.
      const qreal d = in.width() * 0.3;
      QPointF a, b, t;
      if (glyph == Glyph::Left) { t = QPointF(c.x() - d, c.y()); a = QPointF(c.x() + d * 0.6, c.y() - d * 1.4); b = QPointF(c.x() + d * 0.6, c.y() + d * 1.4); }
      if (glyph == Glyph::Right) { t = QPointF(c.x() + d, c.y()); a = QPointF(c.x() - d * 0.6, c.y() - d * 1.4); b = QPointF(c.x() - d * 0.6, c.y() + d * 1.4); }
      if (glyph == Glyph::Up) { t = QPointF(c.x(), c.y() - d); a = QPointF(c.x() - d * 1.4, c.y() + d * 0.6); b = QPointF(c.x() + d * 1.4, c.y() + d * 0.6); }
      if (glyph == Glyph::Down) { t = QPointF(c.x(), c.y() + d); a = QPointF(c.x() - d * 1.4, c.y() - d * 0.6); b = QPointF(c.x() + d * 1.4, c.y() - d * 0.6); }
      p.drawLine(a, t);
      p.drawLine(t, b);
      break;
    }
    case Glyph::Volume:
    case Glyph::Mute: {
      p.setBrush(colour);
      p.setPen(Qt::NoPen);
      p.drawPath(polygonPath({QPointF(in.left(), c.y() - s * 0.1), QPointF(in.left() + s * 0.14, c.y() - s * 0.1),
                              QPointF(in.left() + s * 0.34, in.top()), QPointF(in.left() + s * 0.34, in.bottom()),
                              QPointF(in.left() + s * 0.14, c.y() + s * 0.1), QPointF(in.left(), c.y() + s * 0.1)}));
      // The speaker body was filled without an outline, so the stroke pen has to come back and the
      // brush has to go before the waves or the cross are drawn.
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      if (glyph == Glyph::Volume) {
        // Both waves run from -50 to +50 degrees, so they open evenly around three o'clock, facing
        // away from the speaker.
        p.drawArc(QRectF(c.x() - s * 0.2, c.y() - s * 0.16, s * 0.32, s * 0.32), -50 * 16, 100 * 16);
        p.drawArc(QRectF(c.x() - s * 0.24, c.y() - s * 0.3, s * 0.6, s * 0.6), -50 * 16, 100 * 16);
      } else {
        p.drawLine(QPointF(c.x() + s * 0.06, c.y() - s * 0.12), QPointF(in.right(), c.y() + s * 0.12));
        p.drawLine(QPointF(c.x() + s * 0.06, c.y() + s * 0.12), QPointF(in.right(), c.y() - s * 0.12));
      }
      break;
    }
    case Glyph::FullScreen:
    case Glyph::NormalScreen: {
      const qreal k = in.width() * 0.32;
      const bool out = glyph == Glyph::FullScreen;
      const QPointF corners[4] = {in.topLeft(), in.topRight(), in.bottomRight(), in.bottomLeft()};
      // Each entry points from the corner of the same index towards the centre, so the two arrays
      // must stay in the same order.
      const QPointF dirs[4] = {QPointF(1, 1), QPointF(-1, 1), QPointF(-1, -1), QPointF(1, -1)};
      for (int i = 0; i < 4; ++i) {
        // FullScreen puts the elbow on the corner with arms running inwards; NormalScreen moves
        // the elbow inwards by k and turns the arms back out. With s = 100, k is 19.2: the top
        // left elbow is at (20, 20) in the first case and at (39.2, 39.2) in the second.
        const QPointF corner = out ? corners[i] : corners[i] + dirs[i] * k;
        const QPointF dx(dirs[i].x() * k * (out ? 1 : -1), 0), dy(0, dirs[i].y() * k * (out ? 1 : -1));
        p.drawLine(corner, corner + dx);
        p.drawLine(corner, corner + dy);
      }
      break;
    }
    case Glyph::Camera:
    case Glyph::Burst: {
      const QRectF body(in.left() - s * 0.04, in.top() + s * 0.12, in.width() + s * 0.08, in.height() - s * 0.08);
      p.drawRoundedRect(body, 2, 2);
      p.drawEllipse(QRectF(c.x() - s * 0.13, body.center().y() - s * 0.13, s * 0.26, s * 0.26));
      p.drawLine(QPointF(c.x() - s * 0.12, body.top()), QPointF(c.x() - s * 0.06, in.top() + s * 0.02));
      p.drawLine(QPointF(c.x() - s * 0.06, in.top() + s * 0.02), QPointF(c.x() + s * 0.1, in.top() + s * 0.02));
      p.drawLine(QPointF(c.x() + s * 0.1, in.top() + s * 0.02), QPointF(c.x() + s * 0.14, body.top()));
      if (glyph == Glyph::Burst) {
        p.setFont(uiFont(s * 0.28, QFont::Bold));
        // The badge sits in the top right, above the camera body, which starts at 0.32 of the side
        // while the badge ends at 0.3.
        p.drawText(QRectF(body.right() - s * 0.16, r.top(), s * 0.36, s * 0.3), Qt::AlignCenter, QStringLiteral("3"));
      }
      break;
    }
    case Glyph::ListOpen:
    case Glyph::ListClose: {
      // The two swap in place: the closing one carries an arrow towards the
      // side the list goes.
      const bool closing = glyph == Glyph::ListClose;
      // Shortened rows make room for the arrow. With s = 100 they end at 51.2 instead of 80, and
      // the arrow occupies 66.8 to 80.
      const qreal end = closing ? in.right() - in.width() * 0.48 : in.right();
      for (int i = 0; i < 3; ++i) {
        const qreal y = in.top() + s * 0.04 + i * in.height() * 0.4;
        p.drawLine(QPointF(in.left() + s * 0.16, y), QPointF(end, y));
        // A point drawn with the round cap pen becomes a dot as wide as the stroke, which serves
        // as the bullet.
        p.drawPoint(QPointF(in.left(), y));
      }
      if (closing) {
        const qreal d = in.height() * 0.22;
        const QPointF tip(in.right(), c.y() + s * 0.04);
        p.drawLine(tip + QPointF(-d, -d), tip);
        p.drawLine(tip, tip + QPointF(-d, d));
      }
      break;
    }
    case Glyph::Grid: {
      const qreal g = in.width() * 0.44;
      p.drawRect(QRectF(in.left(), in.top(), g, g));
      p.drawRect(QRectF(in.right() - g, in.top(), g, g));
      p.drawRect(QRectF(in.left(), in.bottom() - g, g, g));
      p.drawRect(QRectF(in.right() - g, in.bottom() - g, g, g));
      break;
    }
    case Glyph::Rows:
      for (int i = 0; i < 4; ++i) {
        // Dividing by three for four lines places the first and last on the edges of the inner
        // square.
        const qreal y = in.top() + i * in.height() / 3.0;
        p.drawLine(QPointF(in.left(), y), QPointF(in.right(), y));
      }
      break;
    case Glyph::Edit: {
      // A pencil over the line it writes: reads as "rename" even small, where
      // a letter shrank to a speck.
      const QPointF point(r.left() + s * 0.14, r.bottom() - s * 0.26);
      const QPointF neck = point + QPointF(s * 0.16, -s * 0.16);
      const QPointF end(r.right() - s * 0.1, r.top() + s * 0.1);
      // The flat cap stops the thick shaft exactly at the neck; a round one would swell over the
      // thin tip that is drawn next with the normal pen.
      p.setPen(QPen(colour, qMax<qreal>(2.4, s * 0.2), Qt::SolidLine, Qt::FlatCap));
      p.drawLine(neck, end);
      p.setPen(pen);
      p.drawLine(point, neck);
      p.drawLine(QPointF(r.left() + s * 0.1, r.bottom() - s * 0.06), QPointF(r.right() - s * 0.1, r.bottom() - s * 0.06));
      break;
    }
    case Glyph::Search:
      p.drawEllipse(QRectF(in.left(), in.top(), in.width() * 0.7, in.height() * 0.7));
      // The handle begins just outside the ring. The ring's centre and radius are both 0.35 of the
      // inner width, so on the diagonal it reaches about 0.6, and the line starts at 0.62, close
      // enough for the strokes to meet.
      p.drawLine(QPointF(in.left() + in.width() * 0.62, in.top() + in.height() * 0.62), in.bottomRight());
      break;
    case Glyph::Copy:
      p.drawRoundedRect(QRectF(in.left(), in.top(), in.width() * 0.7, in.height() * 0.7), 1.5, 1.5);
      p.drawRoundedRect(QRectF(in.left() + in.width() * 0.3, in.top() + in.height() * 0.3, in.width() * 0.7,
                               in.height() * 0.7), 1.5, 1.5);
      break;
    case Glyph::Check:
      p.drawLine(QPointF(in.left(), c.y()), QPointF(in.left() + in.width() * 0.38, in.bottom() - s * 0.06));
      p.drawLine(QPointF(in.left() + in.width() * 0.38, in.bottom() - s * 0.06), QPointF(in.right(), in.top() + s * 0.04));
      break;
    case Glyph::Hourglass:
      p.drawLine(in.topLeft(), in.topRight());
      p.drawLine(in.bottomLeft(), in.bottomRight());
      p.drawLine(QPointF(in.left() + s * 0.06, in.top()), QPointF(in.right() - s * 0.06, in.bottom()));
      p.drawLine(QPointF(in.right() - s * 0.06, in.top()), QPointF(in.left() + s * 0.06, in.bottom()));
      break;
    case Glyph::Globe:
      p.drawEllipse(in.adjusted(-s * 0.08, -s * 0.08, s * 0.08, s * 0.08));
      p.drawEllipse(QRectF(c.x() - in.width() * 0.25, in.top() - s * 0.08, in.width() * 0.5, in.height() + s * 0.16));
      p.drawLine(QPointF(in.left() - s * 0.08, c.y()), QPointF(in.right() + s * 0.08, c.y()));
      break;
    case Glyph::Disk:
      p.drawRoundedRect(in.adjusted(-s * 0.04, s * 0.12, s * 0.04, -s * 0.12), 2, 2);
      p.drawPoint(QPointF(in.right() - s * 0.08, c.y()));
      break;
    case Glyph::File: {
      const qreal fold = in.width() * 0.35;
      // The top right corner is cut off at 45 degrees by using the same fold length across and
      // down.
      p.drawPath(polygonPath({QPointF(in.left() + s * 0.06, in.top()), QPointF(in.right() - fold, in.top()),
                              QPointF(in.right(), in.top() + fold), QPointF(in.right(), in.bottom()),
                              QPointF(in.left() + s * 0.06, in.bottom())}));
      break;
    }
    case Glyph::Screen:
      p.drawRect(QRectF(in.left() - s * 0.06, in.top(), in.width() + s * 0.12, in.height() * 0.72));
      p.drawLine(QPointF(c.x(), in.top() + in.height() * 0.72), QPointF(c.x(), in.bottom()));
      p.drawLine(QPointF(c.x() - s * 0.16, in.bottom()), QPointF(c.x() + s * 0.16, in.bottom()));
      break;
    case Glyph::Download:
      p.drawLine(QPointF(c.x(), in.top()), QPointF(c.x(), in.bottom() - s * 0.1));
      // Each arm runs 0.18 of the side across and 0.18 down, giving a 45 degree arrowhead that
      // meets the shaft at its lower end.
      p.drawLine(QPointF(c.x() - s * 0.18, in.bottom() - s * 0.28), QPointF(c.x(), in.bottom() - s * 0.1));
      p.drawLine(QPointF(c.x() + s * 0.18, in.bottom() - s * 0.28), QPointF(c.x(), in.bottom() - s * 0.1));
      p.drawLine(QPointF(in.left(), in.bottom() + s * 0.04), QPointF(in.right(), in.bottom() + s * 0.04));
      break;
    case Glyph::Film: {
      const QRectF f = r.adjusted(s * 0.14, s * 0.22, -s * 0.14, -s * 0.22);
      p.drawRoundedRect(f, 2, 2);
      p.setBrush(colour);
      p.setPen(Qt::NoPen);
      triangle(p, QRectF(f.center().x() - s * 0.08, f.center().y() - s * 0.12, s * 0.2, s * 0.24), true);
      break;
    }
    case Glyph::Warning:
      p.drawPath(polygonPath({QPointF(c.x(), in.top() - s * 0.06), QPointF(in.right() + s * 0.06, in.bottom()),
                              QPointF(in.left() - s * 0.06, in.bottom())}));
      p.drawLine(QPointF(c.x(), in.top() + s * 0.2), QPointF(c.x(), in.bottom() - s * 0.22));
      p.drawPoint(QPointF(c.x(), in.bottom() - s * 0.08));
      break;
    case Glyph::Logo: {
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(r.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
      // The play mark is cut out of the disc.
      p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
      // In this mode only the alpha of the source counts, so opaque black removes the disc
      // completely where a translucent glyph colour would leave part of it. It also erases
      // anything painted there earlier on the same surface, so the mark shows through to whatever
      // the surface is later laid over.
      p.setBrush(Qt::black);
      triangle(p, QRectF(c.x() - s * 0.12, c.y() - s * 0.2, s * 0.34, s * 0.4), true);
      break;
    }
  }
  // Also puts back the composition mode that Logo changes; without it, later drawing would erase
  // instead of paint.
  p.restore();
}

// Blends from top to bottom over the bar's own height, wherever the bar lies. A corner radius of
// half the height makes the ends semicircles, so a bar of height 10 gets radius 5.
void drawRoundedBar(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  const qreal radius = r.height() / 2;
  p.drawRoundedRect(r, radius, radius);
  p.restore();
}

namespace {

// Disabled ignores the base colour, so the solid looks share one fill in that state; Normal falls
// to the default and returns the base unchanged.
QColor shade(const QColor& base, FrameState state) {
  switch (state) {
    case Hover: return base.lighter(115);
    case Pressed: return base.darker(118);
    case Disabled: return colour::kDisabledFill;
    default: return base;
  }
}

// Shrinks the text until it fits, then draws glyph, caption or both. It leaves its font and pen
// set on the painter, which drawButtonFrame's restore undoes.
void drawCaption(QPainter& p, const QRectF& box, const QString& caption, Glyph glyph, const QColor& ink,
                 int weight = QFont::DemiBold) {
  const qreal h = box.height();
  // The largest size up to 14 px at which the caption (and glyph) fits.
  const qreal room = box.width() - 10 - (glyph != Glyph::None && !caption.isEmpty() ? h * 0.5 + 6 : 0);
  // Starts at 0.46 of the height, held between 9 and 14, and drops a pixel at a time. A height of
  // 30 starts at 13.8. The loop ends once the size is 8 or less, whether or not the text fits, so
  // a very long caption can still run past its box.
  qreal px = qBound<qreal>(9, h * 0.46, 14);
  QFont f = uiFont(px, weight);
  while (px > 8 && QFontMetricsF(f).horizontalAdvance(caption) > room) f = uiFont(--px, weight);
  p.setFont(f);
  // With only one of the two present it is centred alone. With neither, drawGlyph gets Glyph::None
  // and returns at once.
  if (glyph == Glyph::None || caption.isEmpty()) {
    if (!caption.isEmpty()) {
      p.setPen(ink);
      p.drawText(box, Qt::AlignCenter, caption);
    } else {
      drawGlyph(p, box.adjusted(h * 0.18, h * 0.18, -h * 0.18, -h * 0.18), glyph, ink);
    }
    return;
  }
  // Glyph then caption, centred together.
  const QFontMetricsF m(f);
  const qreal iconSide = h * 0.5;
  // The 6 is the gap between glyph and caption, and the room calculation above must reserve the
  // same icon side and gap. For a height of 30, a 50 wide caption and a centre at 60, the icon is
  // 15, the total 71, and the pair runs from 24.5 to 95.5.
  const qreal total = iconSide + 6 + m.horizontalAdvance(caption);
  const qreal x = box.center().x() - total / 2;
  drawGlyph(p, QRectF(x, box.center().y() - iconSide / 2, iconSide, iconSide), glyph, ink);
  p.setPen(ink);
  // The rectangle is wider than the caption needs, but left alignment fixes where the text starts,
  // so the surplus does not shift it.
  p.drawText(QRectF(x + iconSide + 6, box.top(), total, h), Qt::AlignVCenter | Qt::AlignLeft, caption);
}

}  // namespace

// Each look chooses its colours for the state, paints its plate, then its content on top.
// glyphSide matters only for the icon looks, and there only when the caption is empty.
void drawButtonFrame(QPainter& p, const QRectF& frame, Look look, FrameState state, const QString& caption,
                     Glyph glyph, qreal glyphSide) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  // Half a pixel inwards centres a 1 px outline on the pixels of a frame with whole coordinates,
  // so it stays crisp and inside the frame.
  const QRectF r = frame.adjusted(0.5, 0.5, -0.5, -0.5);
  // Limits the corner to half the height, so a frame 6 high, with r 5 high, gets 2.5 instead of 4.
  const qreal radius = qMin<qreal>(4, r.height() / 2);
  switch (look) {
    case Look::Primary:
    case Look::Warning: {
      const QColor base = look == Look::Primary ? colour::kTeal : colour::kWarn;
      const QColor fill = shade(base, state);
      p.setPen(QPen(fill.darker(112), 1));
      p.setBrush(fill);
      p.drawRoundedRect(r, radius, radius);
      drawCaption(p, frame, caption, glyph, state == Disabled ? colour::kWhite : colour::kWhite);
      break;
    }
    case Look::Secondary: {
      const QColor border = state == Disabled ? colour::kDisabledFill : colour::kTeal;
      QColor fill = colour::kWhite;
      if (state == Hover) fill = QColor(232, 244, 247);
      if (state == Pressed) fill = QColor(206, 230, 236);
      if (state == Disabled) fill = QColor(240, 242, 242);
      p.setPen(QPen(border, 1));
      p.setBrush(fill);
      p.drawRoundedRect(r, radius, radius);
      drawCaption(p, frame, caption, glyph, state == Disabled ? colour::kDisabledInk : colour::kTealDark);
      break;
    }
    case Look::Plain:
      // No plate or border here; the ink alone shows the state, with Hover and Pressed sharing the
      // darker teal.
      drawCaption(p, frame, caption, glyph,
                  state == Disabled ? colour::kDisabledInk : (state == Normal ? colour::kTeal : colour::kTealDark));
      break;
    case Look::LightIcon:
    case Look::DarkIcon:
    case Look::TitleIcon: {
      QColor ink, plate;
      if (look == Look::LightIcon) {
        ink = colour::kTealDark;
        plate = state == Hover ? QColor(36, 134, 159, 40) : QColor(36, 134, 159, 80);
      } else {
        ink = colour::kWhite;
        plate = state == Hover ? QColor(255, 255, 255, 45) : QColor(255, 255, 255, 80);
      }
      // Icon buttons have a plate only while hovered or pressed, and its higher alpha when pressed
      // makes it stronger. In the other states whatever lies behind stays visible.
      if (state == Hover || state == Pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(plate);
        p.drawRoundedRect(r, radius + 1, radius + 1);
      }
      if (state == Disabled) ink = look == Look::LightIcon ? colour::kDisabledInk : QColor(255, 255, 255, 90);
      // A side of zero or less means 68 percent of the frame's shorter side. drawGlyph adds its
      // own margin within that, so a 40 px button gets a 27.2 px box and most strokes fall in the
      // middle 16 or so.
      const qreal side = glyphSide > 0 ? glyphSide : qMin(frame.width(), frame.height()) * 0.68;
      const QRectF glyphBox(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
      if (caption.isEmpty()) drawGlyph(p, glyphBox, glyph, ink);
      else drawCaption(p, frame, caption, glyph, ink);
      break;
    }
    case Look::Tab: {
      // Disabled marks the selected page: white tab joined to the page below.
      QColor fill(226, 236, 239), ink = colour::kTealDark;
      if (state == Hover) fill = QColor(236, 244, 246);
      if (state == Pressed) fill = QColor(210, 226, 231);
      if (state == Disabled) { fill = colour::kWhite; ink = colour::kTeal; }
      QPainterPath path;
      // The shape is stretched below the frame so that the clip cuts off its rounded bottom and
      // lower border, leaving square, open lower corners. In a frame 30 high the path reaches 34.5
      // and its bottom curves begin at 29.5, almost at the cut.
      path.addRoundedRect(r.adjusted(0, 0, 0, radius + 1), radius + 1, radius + 1);
      p.setClipRect(frame);
      p.setPen(QPen(colour::kLine, 1));
      p.setBrush(fill);
      p.drawPath(path);
      if (state == Disabled) {
        p.setPen(QPen(colour::kTeal, 3));
        // A 3 px pen centred 1.5 below the top covers the first 3 px of the tab. Its default
        // square caps add 1.5 at each end, so the inset of 3 keeps the stripe off the outer edges.
        p.drawLine(QPointF(r.left() + 3, r.top() + 1.5), QPointF(r.right() - 3, r.top() + 1.5));
      }
      drawCaption(p, frame, caption, glyph, ink);
      break;
    }
    case Look::TopTab: {
      QColor fill(255, 255, 255, 0), ink = colour::kWhite;
      if (state == Hover) fill = QColor(255, 255, 255, 40);
      if (state == Pressed) fill = QColor(0, 0, 0, 40);
      // Disabled stands for the selected tab here too: solid white with dark ink and no outline,
      // while the Normal fill is fully transparent and shows only its outline.
      if (state == Disabled) { fill = colour::kWhite; ink = colour::kTealDark; }
      p.setPen(state == Disabled ? Qt::NoPen : QPen(QColor(255, 255, 255, 110), 1));
      p.setBrush(fill);
      p.drawRoundedRect(r, radius + 2, radius + 2);
      drawCaption(p, frame, caption, glyph, ink, QFont::Bold);
      break;
    }
  }
  p.restore();
}

// Paints from the painter's origin, so a caller wanting the panel elsewhere has to translate
// first. Everything but the background and title band is drawn unclipped.
void drawPanel(QPainter& p, const PanelLayout& panel) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const QRectF whole(0.5, 0.5, panel.w - 1, panel.h - 1);
  const qreal radius = panel.rounded ? 8 : 0;
  QPainterPath outline;
  outline.addRoundedRect(whole, radius, radius);
  // The fills below are plain rectangles; this clip is what rounds the corners of the page and the
  // band.
  p.setClipPath(outline);
  p.fillRect(QRectF(0, 0, panel.w, panel.h), colour::kPage);
  if (!panel.title.isEmpty() || panel.band > 0) {
    QLinearGradient g(0, 0, 0, panel.band);
    g.setColorAt(0, colour::kTeal);
    g.setColorAt(1, colour::kTealDark);
    p.fillRect(QRectF(0, 0, panel.w, panel.band), g);
    if (!panel.title.isEmpty()) {
      p.setPen(colour::kWhite);
      // The title grows with the band up to 15 px: a band of 20 gives 12, and from 26 upwards it
      // stays at 15.
      p.setFont(uiFont(qMin(15, panel.band / 2 + 2), QFont::Bold));
      p.drawText(QRectF(14, 0, panel.w - 28, panel.band), Qt::AlignVCenter | Qt::AlignLeft, panel.title);
    }
  }
  // Must be off before the border is drawn, because the clip edge runs along the middle of that
  // line and would cut away its outer half.
  p.setClipping(false);
  for (const QRect& field : panel.fields) {
    p.setPen(QPen(colour::kLine, 1));
    p.setBrush(colour::kWhite);
    // Draws the frame outside the field's rectangle, leaving 4 px of white at the sides and 3
    // above and below. The extra half pixel aligns the line: a field from x = 20 to 120 gets its
    // border centred on 15.5 and 124.5.
    p.drawRoundedRect(QRectF(field).adjusted(-4.5, -3.5, 4.5, 3.5), 3, 3);
  }
  int left = panel.textLeft;
  if (panel.mark != Glyph::None && panel.centredText) {
    // Centred pages carry a large symbol above their text.
    drawGlyph(p, QRectF(panel.w / 2.0 - 36, panel.textTop - 96, 72, 72), panel.mark, colour::kTealLight, 4);
  } else if (panel.mark != Glyph::None) {
    drawGlyph(p, QRectF(panel.textLeft, panel.textTop, 34, 34), panel.mark, colour::kTeal);
    // Moves flowing text past the mark: 34 for its width and 12 as a gap. Lines with their own
    // position are not affected.
    left += 46;
  }
  p.setFont(uiFont(13));
  p.setPen(colour::kInk);
  const QFontMetrics m(p.font());
  int y = panel.textTop;
  for (int i = 0; i < panel.lines.size(); ++i) {
    const QString& line = panel.lines[i];
    // Lines with an entry in panel.at go to that point and leave y alone; the rest flow down from
    // textTop. With two entries and four lines, the third line lands at textTop and the fourth one
    // line height plus 5 below it.
    if (i < panel.at.size()) {
      p.drawText(QRect(panel.at[i], QSize(panel.w - panel.at[i].x() - 8, m.height())), Qt::AlignLeft | Qt::AlignVCenter, line);
      continue;
    }
    // Centred text uses the full panel width so that its middle is the panel's middle; otherwise
    // the box starts at left and keeps 16 px free on the right. Each entry is one line high and is
    // not wrapped.
    const QRect box(panel.centredText ? 0 : left, y, panel.centredText ? panel.w : panel.w - left - 16, m.height());
    p.drawText(box, (panel.centredText ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, line);
    y += m.height() + 5;
  }
  // Drawn last so that the border lies over the band and page edges. A panel with neither title
  // nor band gets the light line colour, others the dark teal that ends the band's gradient.
  p.setPen(QPen(panel.title.isEmpty() && panel.band == 0 ? colour::kLine : colour::kTealDark, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(whole, radius, radius);
  p.restore();
}

}  // namespace artwork
