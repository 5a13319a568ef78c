/*
 * Builds a row of seven buttons inside a container widget. The constructor allocates the structure
 * of pointers and fills it through setupUi; the widgets themselves belong to the form through
 * their parents.
 */
#include "effectwidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>

void Ui_EffectWidget::setupUi(QWidget* form) {
  if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("EffectWidget"));
  form->resize(744, 39);
  form->setWindowTitle(QCoreApplication::translate("EffectWidget", "Form"));
  horizontalLayoutWidget = new QWidget(form);
  horizontalLayoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
  horizontalLayoutWidget->setGeometry(QRect(70, 10, 661, 25));
  horizontalLayout = new QHBoxLayout(horizontalLayoutWidget);
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  horizontalLayout->setContentsMargins(0, 0, 0, 0);
  // Both arrays run in parallel and their order is the order on screen, left to right. A new
  // button needs an entry in each and a higher loop bound.
  QPushButton** buttons[] = {&m_btnFullScreen, &pushButton_6, &pushButton_7, &pushButton_3,
                             &pushButton_5,    &pushButton_2, &pushButton};
  const char* names[] = {"m_btnFullScreen", "pushButton_6", "pushButton_7", "pushButton_3",
                         "pushButton_5",    "pushButton_2", "pushButton"};
  for (int i = 0; i < 7; ++i) {
    *buttons[i] = new QPushButton(horizontalLayoutWidget);
    (*buttons[i])->setObjectName(QString::fromLatin1(names[i]));
    (*buttons[i])->setText(QCoreApplication::translate("EffectWidget", "PushButton"));
    horizontalLayout->addWidget(*buttons[i]);
  }
  // Takes up the spare width, which keeps the buttons together at the left.
  horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  QMetaObject::connectSlotsByName(form);
}

EffectWidget::EffectWidget(QWidget* parent) : QWidget(parent), ui(new Ui::EffectWidget) { ui->setupUi(this); }

// Frees only the structure of pointers; the base class deletes the child widgets afterwards.
EffectWidget::~EffectWidget() { delete ui; }
