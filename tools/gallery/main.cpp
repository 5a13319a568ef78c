// Renders the common controls and dialogs with the generated pictures.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

#include "common/aboutdialog.h"
#include "common/bootwidget.h"
#include "common/closetipdialog.h"
#include "common/deletetipdialog.h"
#include "common/informationdialog.h"
#include "common/mouseimagewidget.h"
#include "common/progressbar.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qimagedialog.h"
#include "common/qimagewidget.h"
#include "common/qmessagedlg.h"
#include "common/qpreviewimagectrl.h"
#include "common/qsliderctrl.h"
#include "common/qtextimagebutton.h"
#include "common/qwindowtitle.h"
#include "common/retractlabel.h"
#include "common/roundrectimagewidget.h"
#include "common/scrollbar.h"
#include "common/timagestatewidget.h"

namespace {

// Absolute output directory. main() sets it once before the first scene, and save() puts it in
// front of each file name, so no scene may run earlier.
QString g_out;
// Full path of a picture below image/; the name may carry a subfolder, as in
// "PlayerImage/line.png". It depends on main() having set the resource path first.
QString img(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }

// Paints 8-pixel tiles from the top-left corner of r, alternating by the parity of column plus
// row. The last tiles may reach past r: for a width of 20 they start at 0, 8 and 16, and the third
// ends at 23. shoot() passes the whole image, so the painter clips that excess.
void checkerboard(QPainter& p, const QRect& r) {
  // Up to the last row and column: a QImage starts as uninitialised memory.
  for (int y = r.top(); y <= r.bottom(); y += 8)
    for (int x = r.left(); x <= r.right(); x += 8)
      p.fillRect(QRect(x, y, 8, 8), ((x / 8 + y / 8) % 2) ? QColor(205, 205, 205) : QColor(240, 240, 240));
}

// A failed write is only reported on stderr: the remaining scenes still run and the exit code
// stays 0.
void save(const QString& name, const QImage& image) {
  const QString path = g_out + "/" + name + ".png";
  if (!image.save(path)) std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
}

// The widget over a checkerboard, so translucent parts show.
void shoot(const QString& name, QWidget* w) {
  // Several scenes pass a widget that was never shown. Polishing applies its style, and activating
  // the layout puts the children in place before the grab.
  w->ensurePolished();
  if (w->layout()) w->layout()->activate();
  const QPixmap face = w->grab();
  // The 16 extra pixels leave a margin of 8 on each side, matching the offset of drawPixmap below:
  // a 300 x 200 widget gives a 316 x 216 picture. Change both together.
  QImage out(face.size() + QSize(16, 16), QImage::Format_ARGB32);
  QPainter p(&out);
  checkerboard(p, out.rect());
  p.drawPixmap(8, 8, face);
  p.end();
  save(name, out);
}

// Delivers one made-up input event straight to the widget. sendEvent returns only after the
// handler has run, so the new state is there for the next grab, and the event can live on the
// stack. For Enter and Leave the button is ignored.
void send(QWidget* w, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
  if (type == QEvent::Enter || type == QEvent::Leave) {
    QEvent e(type);
    QCoreApplication::sendEvent(w, &e);
    return;
  }
  // Mouse events hit the middle of the widget, so it needs its final size by now; the scenes that
  // use this show their window first.
  const QPointF local(w->width() / 2.0, w->height() / 2.0);
  // The second button argument is the set of buttons held after the event, which is why a release
  // passes none there.
  QMouseEvent e(type, local, local, w->mapToGlobal(local.toPoint()), button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Every picture of image/, each with its name.
void artworkSheets() {
  QStringList files;
  QDirIterator it(QIAnyUtil::getResourcePath() + "/image", QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // QDirIterator promises no order; sorting keeps the same picture at the same place from run to
  // run.
  files.sort();
  const int sheetWidth = 1000;
  QImage sheet(sheetWidth, 900, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  int x = 10, y = 10, rowHeight = 0, page = 0;
  // Writes the current sheet, cropped to 10 pixels below the last row, and starts an empty one.
  // With y = 610 and a row height of 200 the saved height is 820. The painter is ended before the
  // image is saved and refilled, then begun again. That resets its pen and font, so the loop sets
  // them for each picture.
  auto flush = [&]() {
    p.end();
    save(QString("artwork_%1").arg(page++, 2, 10, QChar('0')), sheet.copy(0, 0, sheetWidth, y + rowHeight + 10));
    sheet.fill(Qt::white);
    p.begin(&sheet);
    x = 10;
    y = 10;
    rowHeight = 0;
  };
  for (const QString& file : files) {
    QImage picture(file);
    // Files that Qt cannot read as a picture are skipped without a message.
    if (picture.isNull()) continue;
    // Both limits hold after the two steps, since the second can only narrow the picture further:
    // 1960 x 1400 becomes 980 x 700, then 840 x 600.
    if (picture.width() > sheetWidth - 20) picture = picture.scaledToWidth(sheetWidth - 20);
    if (picture.height() > 600) picture = picture.scaledToHeight(600);
    // The cell is at least 120 wide to give the caption room, and 16 higher than the picture: a
    // gap of 2 and a text line of 14.
    const int w = qMax(picture.width(), 120), h = picture.height() + 16;
    // Starts a new row when the cell would cross the right margin. The widest picture, 980, placed
    // at x = 10 ends exactly at 990 and still fits, so an empty row takes any picture.
    if (x + w > sheetWidth - 10) {
      x = 10;
      y += rowHeight + 10;
      rowHeight = 0;
    }
    // The tallest cell is 616 high and ends at 626 on a fresh sheet, well within the limit of 890,
    // so one flush is enough. It also resets x and y, which the drawing below reads.
    if (y + h > sheet.height() - 10) flush();
    // A mid-grey board: white glyphs and dark ones both show.
    for (int cy = 0; cy < picture.height(); cy += 8)
      for (int cx = 0; cx < picture.width(); cx += 8)
        p.fillRect(QRect(x + cx, y + cy, qMin(8, picture.width() - cx), qMin(8, picture.height() - cy)),
                   ((cx / 8 + cy / 8) % 2) ? QColor(150, 158, 160) : QColor(178, 186, 188));
    p.drawImage(x, y, picture);
    p.setPen(Qt::black);
    QFont f = p.font();
    f.setPixelSize(10);
    p.setFont(f);
    // The 7 skips "/image/" after the resource path, leaving a caption relative to that folder. It
    // must change if the folder's name does.
    p.drawText(QRect(x, y + picture.height() + 2, w, 14), Qt::AlignLeft,
               file.mid(QIAnyUtil::getResourcePath().length() + 7));
    x += w + 12;
    rowHeight = qMax(rowHeight, h);
  }
  // Writes the last, partly filled sheet. With no readable picture this still saves one blank
  // sheet, 20 pixels high.
  flush();
}

// One row per strip, showing the same button four times: untouched, hovered, pressed and disabled.
void buttons() {
  QWidget host;
  host.setStyleSheet("background: #f3f7f8");
  QVBoxLayout* rows = new QVBoxLayout(&host);
  const QStringList strips = {"OK_btn.png", "Cancel_btn.png", "BUTTON_OK_m.png", "btn_Reset_warning.png",
                              "General_btn.png", "Download_Now_btn.png", "BTN_Paste_URL.png", "1Play_BTN.png",
                              "Close_btn.png", "web_btn_refresh.png", "Pause-All_btn.png", "lliebiao_btn.png"};
  // Flat list of the buttons, four in a row per strip, so index i + n below is state n of a strip.
  // The loop that sends the events relies on this grouping.
  QList<QImageButton*> all;
  for (const QString& strip : strips) {
    QWidget* row = new QWidget(&host);
    QHBoxLayout* line = new QHBoxLayout(row);
    for (int state = 0; state < 4; ++state) {
      QImageButton* b = new QImageButton(row);
      b->setBtnImage(img(strip));
      line->addWidget(b);
      all << b;
    }
    line->addStretch();
    rows->addWidget(row);
  }
  // Showing the window runs the layout, so the buttons have their real sizes when send() works out
  // the middle.
  host.show();
  for (int i = 0; i < all.size(); i += 4) {
    send(all[i + 1], QEvent::Enter);
    send(all[i + 2], QEvent::Enter);
    // The press follows an Enter, as with a real pointer, and no release is sent, so the grab
    // catches the button while it is held down.
    send(all[i + 2], QEvent::MouseButtonPress);
    all[i + 3]->setEnabled(false);
  }
  shoot("buttons_states", &host);
}

void darkButtons() {
  QImageWidget bar;
  bar.SetImageBackgroud(img("PlayerImage/bottom.PNG"), false);
  bar.resize(700, 50);
  QHBoxLayout* line = new QHBoxLayout(&bar);
  for (const char* name : {"Play_Stop_btn.png", "Play_previous_btn.png", "Play_pase_PLAY_btn.png",
                           "Play_pase_btn.png", "Play_next_btn.png", "Play_mute_on_btn.png", "Play_mute_btn.png",
                           "Play_btn_Snapshot.png", "Burst_shooting.png", "Play_btn_Open_files.png",
                           "Play_btn_Full_Screen1.png", "Play_btn_playlist1.png"}) {
    QImageButton* b = new QImageButton(&bar);
    b->setBtnImage(img(QString("PlayerImage/") + name));
    line->addWidget(b);
  }
  qSliderCtrl* volume = new qSliderCtrl(&bar);
  volume->setBottomImage(img("PlayerImage/line.png"));
  volume->setTopImage(img("PlayerImage/line1.png"));
  volume->setFixedSize(100, 10);  // as on the bar: the knob is centred on the slider's height
  volume->setBtnImage(img("PlayerImage/Play_mute_on_btn1.png"));
  volume->setValue(60);
  line->addWidget(volume);
  bar.show();
  shoot("player_bar", &bar);
}

void headerTabs() {
  QImageWidget header;
  header.SetImageBackgroud(img("btn_bg.png"), false);
  header.resize(620, 50);
  QHBoxLayout* line = new QHBoxLayout(&header);
  // x is where the count is written inside the tab's picture, and count is the number itself; a
  // zero is written too.
  struct { const char* image; const char* name; int x; int count; bool selected; } tabs[] = {
      {"BTN_Downloading.png", "Downloading", 118, 3, true},
      {"BTN_Downloaded.png", "Downloaded", 112, 12, false},
      {"BTN_Converted.png", "Converted", 100, 0, false}};
  for (const auto& t : tabs) {
    QTextImageButton* b = new QTextImageButton(&header);
    b->setBtnImageAndText(img(t.image), QString::number(t.count));
    b->setTextPOS(t.x, -2);
    // The selected tab is the disabled one: its picture strip keeps the selected look in the
    // disabled frame. Here "Downloading" is selected and the other two stay enabled.
    b->setEnabled(!t.selected);
    line->addWidget(b);
  }
  QImageButton* paste = new QImageButton(&header);
  paste->setBtnImage(img("BTN_Paste_URL.png"));
  line->addStretch();
  line->addWidget(paste);
  header.show();
  shoot("header_tabs", &header);
}

// Each dialog is built on the stack with sample content and shot once, most of them without being
// shown.
void dialogs() {
  CloseTipDialog close;
  shoot("close_tip_dialog", &close);

  DeleteTipDialog remove;
  remove.checkBox->setChecked(true);
  shoot("delete_tip_dialog", &remove);

  AboutDialog about;
  about.SetImageBackgroud(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/about.png");
  shoot("about_dialog", &about);

  BootWidget boot;
  shoot("boot_splash", &boot);

  InformationDialog info;
  // These two backgrounds are named from "/image" on, while the button pictures get full paths
  // through img().
  info.SetImageBackgroud("/image/Clipboard_information.png");
  info.setBtnImage(img("OK_btn.png"), QString(), QString());
  // Counted back from the right and bottom edges at the moment of the call: a 400 x 200 dialog
  // would put the button at (273, 145). A later resize would not move it by itself.
  info.setBtnOKPos(info.width() - 127, info.height() - 55);
  shoot("information_dialog", &info);

  InformationDialog edit;
  edit.SetImageBackgroud("/image/Edit_bg.png");
  edit.setBtnImage(img("BUTTON_OK_m.png"), img("button_close.png"), img("BUTTON_Cancel_m.png"));
  edit.setLineEdit(24, 70, 386, 20, "holiday clip");
  shoot("information_dialog_edit", &edit);

  // This one comes as a pointer, and the scene deletes it after the shot.
  QImageDialog* tip = QImageDialog::GetSingle(nullptr);
  tip->SetImageBackgroud(QIAnyUtil::getResourcePath() + "/image/add_information_bg.png");
  shoot("fading_tip", tip);
  delete tip;

  QMessageDlg message;
  message.SetMessage("The conversion could not start because the output folder cannot be written.");
  message.SetMessageStyle(QMessageDlg::kStatusIcon | QMessageDlg::kIconWarning | QMessageDlg::kYesNo);
  message.show();
  shoot("message_dialog", &message);

  QWindowTitle title;
  title.setBackgroundImage(img("main_Top.png"));
  title.resize(626, 52);
  title.show();
  shoot("window_title", &title);
}

void rows() {
  QImageWidget page;
  page.SetImageBackgroud(img("bg_white.png"), false);
  page.resize(720, 330);
  QVBoxLayout* column = new QVBoxLayout(&page);

  qSliderCtrl* progress = new qSliderCtrl(&page);
  progress->setBottomImage(img("line_else.png"));
  progress->setTopImage(img("line_contacts.png"));
  progress->setCircle(true);
  progress->setCircleLenght(7);
  progress->setEnabledPull(false);
  progress->setShowValue(true);
  progress->setFixedSize(361, 14);  // as the rows hold it
  progress->setValue(42.9f);
  column->addWidget(progress);

  RetractLabel* name = new RetractLabel(&page);
  name->setFixedSize(240, 36);
  name->setText("A very long video title that does not fit into one line of the row label at all.mp4");
  column->addWidget(name);

  // Created without a parent; addLayout() below hands it to the column, which then owns it. The
  // widgets in it already belong to the page.
  QHBoxLayout* line = new QHBoxLayout();
  // The thumbnails size themselves from their picture: the layout must keep that size.
  MouseImageWidget* thumb = new MouseImageWidget(&page);
  thumb->setAllImage(img("Video_icon.png"), nullptr, img("PLAY_BTN_play.png"));
  thumb->setFixedSize(thumb->size());
  line->addWidget(thumb);
  MouseImageWidget* small = new MouseImageWidget(&page);
  small->setAllImage(img("Video_icon.png"), nullptr, img("PLAY_BTN_play.png"));
  // Comes before the size is fixed, because setFixedSize(size()) freezes whatever size the
  // thumbnail has at that moment.
  small->setMAX(false);
  small->setFixedSize(small->size());
  line->addWidget(small);
  RoundRectImageWidget* site = new RoundRectImageWidget(&page);
  site->setFixedSize(150, 106);
  site->setImage(QString());
  line->addWidget(site);
  // Set up exactly like the one before it; only the Enter event sent below sets the two apart in
  // the picture.
  RoundRectImageWidget* hovered = new RoundRectImageWidget(&page);
  hovered->setFixedSize(150, 106);
  hovered->setImage(QString());
  line->addWidget(hovered);
  ScrollBar* scroll = new ScrollBar(&page);
  scroll->setRange(0, 100);
  scroll->setPageStep(100);
  scroll->setValue(40);
  scroll->setFixedSize(10, 106);
  line->addWidget(scroll);
  TImageStateWidget* state = new TImageStateWidget(&page);
  state->setWidgetImage(img("PlayerImage/play_list.png"));
  state->setFixedSize(228, 30);
  state->setWidgetState(1);
  line->addWidget(state);
  column->addLayout(line);

  ProgressBar* bar = new ProgressBar(&page);
  bar->setProbarImage(img("line_else.png"), img("line_contacts.png"), true);
  bar->setFixedSize(361, 14);
  bar->setProgressValue(0.66);
  column->addWidget(bar);
  page.show();
  // Sent after show(), when the layout has placed the widgets. No Leave follows, so the hover
  // looks last until the grab.
  send(hovered, QEvent::Enter);
  send(thumb, QEvent::Enter);
  shoot("rows_and_small_controls", &page);
}

// Picture previews: a still fitted into a box, one at its own size, and an
// animated GIF (its first frame).
void previews() {
  QImageWidget page;
  page.SetImageBackgroud(img("bg_white.png"), false);
  page.resize(720, 200);
  // One entry per preview. The 10 x 10 boxes only give the own-size previews a starting corner.
  struct {
    const char* picture;
    tagPreviewImageStyle style;
    QRect box;
    const char* caption;
  } shown[] = {
      {"start_bg.png", PreviewFit, {10, 30, 260, 140}, "fit (260 x 140 box)"},
      {"start_bg.png", PreviewStretch, {300, 30, 140, 140}, "stretch (140 x 140)"},
      {"IPAD_128.png", PreviewOwnSize, {480, 30, 10, 10}, "own size"},
      {"web_loading.gif", PreviewOwnSize, {640, 30, 10, 10}, "GIF"},
  };
  for (const auto& s : shown) {
    QLabel* caption = new QLabel(s.caption, &page);
    caption->move(s.box.left(), 8);
    QPreviewImageCtrl* preview = new QPreviewImageCtrl(&page);
    preview->SetEnableDynamic(false);
    preview->SetShowStyle(s.style);
    preview->setGeometry(s.box);
    preview->SetImage(img(s.picture));
    preview->GetDrawRect();  // an own-size preview takes the picture's size here
    // The fitted picture's margins, so they can be seen.
    if (s.style == PreviewFit) preview->setStyleSheet("background: #dde8eb");
    // A QWidget subclass that paints itself does not draw a style sheet background unless this
    // attribute is set, so only the fitted preview turns it on.
    preview->setAttribute(Qt::WA_StyledBackground, s.style == PreviewFit);
  }
  page.show();
  shoot("preview_image", &page);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin while being constructed. A
  // value already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication removes the Qt options it knows from argc and argv, so the count checked next
  // covers only the tool's own arguments.
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: reelwarden_gallery <runtime-dir> <out-dir>\n");
    return 2;
  }
  // Both settings come before the scenes, which read them through img() and save(). Relative
  // arguments are resolved against the current directory.
  QIAnyUtil::overrideResourcePath(QDir(argv[1]).absolutePath());
  g_out = QDir(argv[2]).absolutePath();
  QDir().mkpath(g_out);
  // The scenes share no widgets and can be reordered or left out one by one. The event loop is
  // never started here: they rely on direct event delivery and grabs.
  artworkSheets();
  buttons();
  darkButtons();
  headerTabs();
  dialogs();
  rows();
  previews();
  return 0;
}
