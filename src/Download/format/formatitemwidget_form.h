/*
 * Builds the scroll area's content widget with a grid of three column boxes, which start without
 * tiles. setupUi must run before the pointers are used; the scroll area then owns the content, and
 * the content its layouts.
 */
#pragma once
// Form of a tile page: a scroll area whose content holds three columns of
// tiles, each column a vertical box that starts with two spacers.
#include <QCoreApplication>
#include <QGridLayout>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "common/qimagewidget.h"

class Ui_FormatItemWidget {
 public:
  QImageWidget* m_scrollAreaWidget;
  QGridLayout* m_Layout;
  QVBoxLayout* m_LayoutF;
  QVBoxLayout* m_LayoutM;
  QVBoxLayout* m_LayoutL;

  void setupUi(QScrollArea* form) {
    if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("FormatItemWidget"));
    form->resize(484, 442);
    // Lets the content follow the viewport's size, while tiles that need more height make it
    // scroll.
    form->setWidgetResizable(true);
    m_scrollAreaWidget = new QImageWidget();
    m_scrollAreaWidget->setObjectName(QStringLiteral("m_scrollAreaWidget"));
    m_Layout = new QGridLayout(m_scrollAreaWidget);
    m_Layout->setObjectName(QStringLiteral("m_Layout"));
    m_Layout->setSpacing(6);
    m_LayoutF = column("m_LayoutF");
    m_Layout->addLayout(m_LayoutF, 0, 0);
    m_LayoutM = column("m_LayoutM");
    m_Layout->addLayout(m_LayoutM, 0, 1);
    m_LayoutL = column("m_LayoutL");
    m_Layout->addLayout(m_LayoutL, 0, 2);
    // Called once the grid is in place: QScrollArea wants the content's layout set before it takes
    // the widget.
    form->setWidget(m_scrollAreaWidget);
    retranslateUi(form);
    QMetaObject::connectSlotsByName(form);
  }

  void retranslateUi(QScrollArea* form) {
    form->setWindowTitle(QCoreApplication::translate("FormatItemWidget", "ScrollArea"));
  }

 private:
  // The box has no parent yet; addLayout hands it to the grid.
  static QVBoxLayout* column(const char* name) {
    auto* box = new QVBoxLayout();
    box->setSpacing(6);
    box->setObjectName(QString::fromLatin1(name));
    // Takes the column's spare height, so the tiles pack together at the other end.
    box->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Asks for spare width, so a column without tiles still keeps its share of the grid.
    box->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return box;
  }
};

namespace Ui {
class FormatItemWidget : public Ui_FormatItemWidget {};
}  // namespace Ui
