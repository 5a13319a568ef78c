#pragma once
// The one main window: title band with its buttons and settings menu, tray
// icon and menu, the page host below the band, the window's own moving and
// resizing from its bands, and the close policy with the paced exit.
#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QSystemTrayIcon>

#include "mainwindow/closepolicy.h"
#include "mainwindow/mainwindow_form.h"
#include "mainwindow/windowframe.h"

class AboutDialog;
class BootWidget;
class CloseTipDialog;
class MainSelectWidget;
class PreferencesDialog;
class QAction;
class QMenu;
class VideoSitesDialog;

class MainWindow : public QMainWindow, public Ui::MainWindow, private CloseActions {
  Q_OBJECT
 public:
  static const char* const kProductName;
  // The maker's web site, opened by the Home button.
  static const char* const kHomePage;

  // Builds the whole window; returns only after the start-up splash has closed.
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The address the Help button opens: the help book's start page.
  static QUrl helpUrl();

  MainSelectWidget* pageHost() const { return m_mainSelectWidget; }
  QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
  QMenu* trayMenu() const { return m_trayMenu; }
  QMenu* settingMenu() const { return m_settingMenu; }
  PreferencesDialog* preferencesDialog() const { return m_preferencesDialog; }
  VideoSitesDialog* videoSitesDialog() const { return m_videoSitesDialog; }
  CloseTipDialog* closeTipDialog() const { return m_closeTipDialog; }
  bool exitFinished() const { return m_closePolicy.exitFinished(); }
  bool exiting() const { return m_closePolicy.exiting(); }

 signals:
  void emitOnBtnDown();
  void emitOnBtnOnline();
  // The exit sequence has ended and the window is closed for good.
  void emitExitFinished();

 public slots:
  void iconActivated(QSystemTrayIcon::ActivationReason reason);
  int OnBtnClose();
  void OnBtnAbout();
  void OnBtnSetting();
  void OnBtnDown();
  void OnBtnOnline();
  int CloseWind();
  void OnBtnHome();
  void OnBtnHelp();
  void OnActionPreferences();
  void OnActionSupport();
  void WebViewCLoseOK();
  // The tray's Quit: the same exit as the window's, without the question.
  void OnActionQuit();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void InitSystemTray();
  void InitContrl();
  void InitBtn();
  void InitMenu();
  void setCursorAndState(QMouseEvent* e);
  void setFrameGeomtry(QMouseEvent* e);
  // The area buttons stay centred on the window's middle.
  void placeBandButtons();

  // The player window is made during start-up and goes in the last exit
  // step (player page).
  void createPlayer();
  void deletePlayer();

  // CloseActions
  int askCloseQuestion() override;
  void saveSettings() override;
  void resetWindowFlags() override;
  void minimise() override;
  void startExit() override;

  CursorAndState m_cursorState = CursorNone;
  QSystemTrayIcon* m_trayIcon = nullptr;
  QMenu* m_trayMenu = nullptr;
  QAction* m_actionHide = nullptr;
  QAction* m_actionShow = nullptr;
  QAction* m_actionQuit = nullptr;
  QMenu* m_settingMenu = nullptr;
  QAction* m_actionSupport = nullptr;
  QAction* m_actionPreferences = nullptr;
  QPixmap* m_topPixmap = nullptr;
  QPixmap* m_footPixmap = nullptr;
  int m_edgeOffsetX = 0;
  int m_edgeOffsetY = 0;
  QPoint m_dragOffset;
  bool m_pressed = false;
  MainSelectWidget* m_mainSelectWidget = nullptr;
  CloseTipDialog* m_closeTipDialog = nullptr;
  AboutDialog* m_aboutDialog = nullptr;
  PreferencesDialog* m_preferencesDialog = nullptr;
  VideoSitesDialog* m_videoSitesDialog = nullptr;
  ClosePolicy m_closePolicy{this};
};
