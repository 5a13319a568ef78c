/*
 * Creates the window's widgets with their names, starting geometry and texts, and leaves pictures,
 * tool tips and slots to the window's own set-up. The class is a base of the window, so its
 * pointers are the window's members; they hold no usable value until setupUi() has run.
 */
#pragma once
// Form of the main window: the picture central widget with the six title-band
// buttons, and the layout that puts the page host between the bands.
#include <QMainWindow>
#include <QVBoxLayout>

#include "common/qimagebutton.h"
#include "common/qimagewidget.h"

class Ui_MainWindow {
 public:
  QImageWidget* m_centralWidget;
  QImageButton* m_btnHome;
  QImageButton* m_btnSetting;
  QImageButton* m_btnAbout;
  QImageButton* m_btnHelp;
  QImageButton* m_btnDown;
  QImageButton* m_btnOnline;
  QVBoxLayout* m_mainLayout;

  void setupUi(QMainWindow* window) {
    if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(837, 648);
    // Also the limit that setFrameGeomtry() hands over when the window is resized by its edges.
    window->setMinimumSize(835, 647);
    m_centralWidget = new QImageWidget(window);
    m_centralWidget->setObjectName(QStringLiteral("m_centralWidget"));
    m_centralWidget->setMouseTracking(true);

    // Takes the pointer by reference, so that the call sets the member itself; the central widget
    // owns the button.
    auto button = [&](QImageButton*& b, const char* name, QRect geometry) {
      b = new QImageButton(m_centralWidget);
      b->setObjectName(QString::fromLatin1(name));
      b->setGeometry(geometry);
    };
    button(m_btnHome, "m_btnHome", QRect(18, 20, 32, 32));
    button(m_btnSetting, "m_btnSetting", QRect(60, 20, 32, 32));
    button(m_btnAbout, "m_btnAbout", QRect(102, 20, 32, 32));
    button(m_btnHelp, "m_btnHelp", QRect(144, 20, 32, 32));
    button(m_btnDown, "m_btnDown", QRect(270, 5, 140, 40));
    button(m_btnOnline, "m_btnOnline", QRect(425, 5, 140, 40));

    // The window's constructor gives this layout to the central widget.
    m_mainLayout = new QVBoxLayout;
    m_mainLayout->setObjectName(QStringLiteral("m_mainLayout"));
    m_mainLayout->setSpacing(0);
    m_mainLayout->setSizeConstraint(QLayout::SetMaximumSize);
    // The page host gets the height in between: at 648 pixels, 648 - 55 - 27 = 566.
    m_mainLayout->setContentsMargins(0, 55, 0, 27);
    window->setCentralWidget(m_centralWidget);
    retranslateUi(window);
  }

  void retranslateUi(QMainWindow* window) {
    // Stands only until the window's constructor sets the product name.
    window->setWindowTitle(QStringLiteral("MainWindow"));
    // The qualified call goes straight to QPushButton's setText(), past any version QImageButton
    // may have.
    m_btnHome->QPushButton::setText(QStringLiteral("Home"));
    m_btnSetting->QPushButton::setText(QStringLiteral("setting"));
    m_btnAbout->QPushButton::setText(QStringLiteral("about"));
    m_btnHelp->QPushButton::setText(QStringLiteral("Help"));
    m_btnDown->QPushButton::setText(QStringLiteral("dowload"));
    m_btnOnline->QPushButton::setText(QStringLiteral("online video"));
  }
};

namespace Ui {
class MainWindow : public Ui_MainWindow {};
}  // namespace Ui
