#pragma once
// Drawing primitives of the artwork: colours, glyphs, buttons, panels.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace artwork {

namespace colour {
const QColor kTealDark(26, 119, 137);
const QColor kTeal(36, 134, 159);
const QColor kTealLight(88, 176, 196);
const QColor kInk(38, 55, 60);
const QColor kMuted(118, 116, 108);
const QColor kPage(243, 247, 248);
const QColor kLine(201, 211, 207);
const QColor kWhite(255, 255, 255);
const QColor kDisabledFill(206, 211, 212);
const QColor kDisabledInk(150, 156, 158);
const QColor kWarn(224, 123, 57);
const QColor kBarDark(30, 44, 51);
const QColor kBarDarker(22, 32, 38);
const QColor kGood(67, 160, 71);
const QColor kBad(211, 70, 60);
}  // namespace colour

enum class Glyph {
  None, Close, Play, Pause, Stop, Next, Previous, Faster, Slower, Refresh, Clock, Home, Menu,
  Info, Help, Folder, Plus, Star, Left, Right, Up, Down, Volume, Mute, FullScreen, NormalScreen,
  Camera, Burst, ListOpen, ListClose, Grid, Rows, Edit, Search, Copy, Check, Cross, Hourglass,
  Globe, Disk, File, Screen, Download, Film, Warning, Logo,
};

// Button looks.
enum class Look {
  Primary,    // teal fill, white caption
  Secondary,  // white fill, teal border and caption
  Warning,    // orange fill, white caption
  LightIcon,  // glyph on a light page; a soft round plate on hover
  DarkIcon,   // light glyph on the dark player bar
  TitleIcon,  // white glyph on the teal title band
  Tab,        // page tab: the disabled frame is the selected tab
  TopTab,     // area switch of the title band: disabled frame is the selected area
  Plain,      // caption only, on a light page
};

enum FrameState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

QFont uiFont(double pixelSize, int weight = QFont::Normal);

void drawGlyph(QPainter& p, const QRectF& box, Glyph glyph, const QColor& colour, qreal stroke = 0);

// One frame of a button, drawn into `frame`. A `glyphSide` above 0 sizes the
// glyph's box itself instead of deriving it from the frame, so small buttons
// of one bar can carry glyphs of one size.
void drawButtonFrame(QPainter& p, const QRectF& frame, Look look, FrameState state,
                     const QString& caption, Glyph glyph, qreal glyphSide = 0);

// Dialog or page background with an optional title band.
struct PanelLayout {
  int w = 0, h = 0;
  QString title;        // drawn in the title band when not empty
  int band = 36;        // height of the title band
  bool rounded = true;  // translucent rounded corners
  QStringList lines;    // body text, drawn from `textTop`
  int textLeft = 24, textTop = 52;
  bool centredText = false;
  QList<QRect> fields;  // sunken entry boxes the form's borderless entries sit on
  Glyph mark = Glyph::None;  // large symbol left of the body text
  QList<QPoint> at;          // when given, where each line starts (top-left)
};
void drawPanel(QPainter& p, const PanelLayout& panel);

void drawRoundedBar(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom);

}  // namespace artwork
