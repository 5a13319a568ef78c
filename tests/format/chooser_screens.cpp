// Renders the format chooser on each of its pages to PNG files for a person
// to look at:  format_chooser_screens <runtime-dir> <out-dir>
// Run under Xvfb (QT_QPA_PLATFORM=xcb) to see it as a screen shows it.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

#include "Download/format/formatbtnwidget.h"
#include "Download/format/formatitem.h"
#include "Download/format/formatitemwidget.h"
#include "Download/format/formatwidget.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"

namespace {

// Runs twenty rounds of event handling with a 10 ms sleep after each, so at least 200 ms pass and
// the window system has time to map and paint the window before it is grabbed.
void settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// Returns false only when the PNG cannot be saved. The name carries no extension: "1_video"
// becomes 1_video.png in the output folder.
bool shoot(FormatWidget* dialog, const QString& out, const QString& name) {
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  settle();
  // The widget's own rendering is the fallback; under xcb the window's pixels on the screen
  // replace it, unless that grab comes back null.
  QPixmap face = dialog->grab();
  if (QScreen* screen = dialog->screen(); screen && QGuiApplication::platformName() == "xcb") {
    const QPixmap shown = screen->grabWindow(dialog->winId());
    if (!shown.isNull()) face = shown;
  }
  const bool ok = face.save(out + "/" + name + ".png");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(out + "/" + name + ".png"));
  return ok;
}

// The press is handled before sendEvent returns. A null widget is ignored, so the result of
// findChild can be passed in unchecked.
void press(QWidget* w, const QPoint& at) {
  if (!w) return;
  QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: format_chooser_screens <runtime-dir> <out-dir>\n");
    return 2;
  }
  // Set before the chooser is made, because it looks for its catalogue and pictures under this
  // path.
  QIAnyUtil::overrideResourcePath(QDir(argv[1]).absolutePath());
  const QString out = QDir(argv[2]).absolutePath();
  QDir().mkpath(out);
  FormatWidget* dialog = FormatWidget::getFormatWidget(nullptr, silentPrompter());
  dialog->resize(320, 506);
  dialog->move(100, 100);
  bool ok = shoot(dialog, out, "0_favorite");
  dialog->OnBtnFormat();
  // One failed save keeps the result false through &=, yet the pages after it are still drawn.
  ok &= shoot(dialog, out, "1_video");
  const struct {
    ItemBtnTag tag;
    const char* name;
  } categories[] = {{ItemAudio, "2_audio"}, {ItemHD, "3_hd"}, {ItemWeb, "4_web"}};
  for (const auto& c : categories) {
    dialog->categoryBar()->categoryButton(c.tag)->click();
    ok &= shoot(dialog, out, c.name);
  }
  dialog->OnBtnDevice();
  ok &= shoot(dialog, out, "5_device");
  dialog->OnBtnSearch();
  ok &= shoot(dialog, out, "6_search_empty");
  dialog->categoryBar()->searchEdit()->setText("mp");
  ok &= shoot(dialog, out, "7_search_mp");
  // A chosen tile and a new star on the Video page, then the favourites.
  dialog->OnBtnFormat();
  dialog->categoryBar()->categoryButton(ItemVideo)->click();
  const QList<FormatItem*> shown = dialog->currentPage()->shownItems();
  // Indexes 3 and 4 are used below, so at least five tiles must be shown; with fewer the picture
  // is taken without a choice or a new star.
  if (shown.size() > 4) {
    press(shown[3], QPoint(30, 30));
    press(shown[4]->findChild<QWidget*>("m_btnFav"), QPoint(5, 5));
  }
  ok &= shoot(dialog, out, "8_video_chosen");
  dialog->OnBtnFavotite();
  ok &= shoot(dialog, out, "9_favorite_after");
  return ok ? 0 : 1;
}
