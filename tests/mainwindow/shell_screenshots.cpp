// Saves pictures of the main window, the preferences dialog (each page) and
// the supported-sites dialog, drawn with the program's own pictures, so they
// can be looked at. Usage: mainwindow_screenshots <folder>
// Run it under Xvfb to see the real platform's fonts and styles.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "Preferences/preferences.h"
#include "Preferences/preferencesdialog.h"
#include "common/bootwidget.h"
#include "common/qianyutil.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/videositesdialog.h"
#include "../common/widget_test_support.h"
#include "test_environment.h"

namespace {

QString g_out;
int g_failures = 0;

void shoot(const QString& name, QWidget* w) {
  w->show();
  QApplication::processEvents();
  const QString path = g_out + "/" + name + ".png";
  const QImage face = w->grab().toImage();
  if (face.isNull() || !face.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    ++g_failures;
    return;
  }
  std::printf("%s %dx%d\n", qPrintable(path), face.width(), face.height());
  // Whatever font stands in for the pages' own, every text shows whole.
  for (const QString& cut : widgettest::cutLabels(w)) {
    std::fprintf(stderr, "%s: text cut: %s\n", qPrintable(name), qPrintable(cut));
    ++g_failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::isolateUserFolders();
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  QIAnyUtil::overrideResourcePath(QStringLiteral(REELWARDEN_RUNTIME_DIR));
  BootWidget::setLifetimeMs(10);

  {
    MainWindow window;
    window.resize(837, 648);
    shoot("main_window", &window);
    // The settings button under the pointer, over the band's lower edge.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(window.m_btnSetting, &enter);
    shoot("main_window_hover", &window);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window.m_btnSetting, &leave);
    window.OnBtnOnline();
    shoot("main_window_online", &window);
    window.OnBtnDown();
    window.resize(1200, 800);
    shoot("main_window_wide", &window);
    window.resize(1600, 1000);
    shoot("main_window_maximised", &window);
    window.OnBtnOnline();
    shoot("main_window_maximised_online", &window);
  }
  {
    PreferencesDialog dialog;
    shoot("preferences_general", &dialog);
    dialog.m_btnDownload->click();
    shoot("preferences_download", &dialog);
    dialog.m_btnLocation->click();
    shoot("preferences_location", &dialog);
    // Default on a later run, when the settings file's defaults name no folder.
    Preferences::def_DownloadPath.clear();
    Preferences::def_ConvertPath.clear();
    dialog.m_btnDefault->click();
    shoot("preferences_location_default", &dialog);
  }
  {
    VideoSitesDialog dialog;
    dialog.setWindowFlags(Qt::Dialog);
    shoot("supported_sites", &dialog);
  }
  return g_failures == 0 ? 0 : 1;
}
