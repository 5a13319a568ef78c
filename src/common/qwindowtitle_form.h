/*
 * Creates the child widgets and layouts of the title bar: a holder widget whose vertical layout
 * contains the button row and, below it, a spacer that pushes the row to the top. The pointers
 * have no initial values, so setupUi must run before any of them is read. Qt's parent and layout
 * ownership frees the objects.
 */
#pragma once
// Form of the picture title bar.
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

#include "qimagebutton.h"

class Ui_QWindowTitle {
 public:
  // Null once QWindowTitle's constructor has run: it empties the holder's layout, deletes the
  // holder and points m_layout to a layout of its own.
  QWidget* verticalLayoutWidget;
  QVBoxLayout* m_layout;
  QHBoxLayout* horizontalLayout;
  QSpacerItem* horizontalSpacer;
  QImageButton* m_btnAbout;
  QImageButton* m_btnSet;
  QImageButton* m_btnMin;
  QImageButton* m_btnMax;
  QImageButton* m_btnClose;
  QSpacerItem* verticalSpacer;

  void setupUi(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("QWindowTitle"));
    form->resize(626, 93);
    verticalLayoutWidget = new QWidget(form);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    // Nothing ties this geometry to the form's width: the holder spans x = 80 to 571 however wide
    // the form becomes.
    verticalLayoutWidget->setGeometry(QRect(80, 0, 491, 80));
    m_layout = new QVBoxLayout(verticalLayoutWidget);
    m_layout->setObjectName(QStringLiteral("m_layout"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(12);
    // The bottom margin keeps the value the layout already has. It is read first because
    // setContentsMargins replaces all four.
    int defaultBottom = horizontalLayout->contentsMargins().bottom();
    horizontalLayout->setContentsMargins(0, 7, 10, defaultBottom);
    // The expanding spacer takes the spare width, which keeps the buttons at the right end in the
    // order they are added.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    m_btnAbout = makeButton(verticalLayoutWidget, "m_btnAbout");
    horizontalLayout->addWidget(m_btnAbout);
    m_btnSet = makeButton(verticalLayoutWidget, "m_btnSet");
    horizontalLayout->addWidget(m_btnSet);
    m_btnMin = makeButton(verticalLayoutWidget, "m_btnMin");
    horizontalLayout->addWidget(m_btnMin);
    m_btnMax = makeButton(verticalLayoutWidget, "m_btnMax");
    horizontalLayout->addWidget(m_btnMax);
    m_btnClose = makeButton(verticalLayoutWidget, "m_btnClose");
    horizontalLayout->addWidget(m_btnClose);
    m_layout->addLayout(horizontalLayout);
    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_layout->addItem(verticalSpacer);
    form->setWindowTitle(QStringLiteral("Form"));
  }

 private:
  static QImageButton* makeButton(QWidget* parent, const char* name) {
    QImageButton* button = new QImageButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // The qualified name selects QPushButton's setText, whatever QImageButton declares under that
    // name.
    button->QPushButton::setText(QStringLiteral("PushButton"));
    return button;
  }
};

namespace Ui {
class QWindowTitle : public Ui_QWindowTitle {};
}  // namespace Ui
