#pragma once
// Look shared by the forms of the small picture dialogs: teal text (grey when
// disabled) on transparent roles, and the picture check box.
#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "checkboxresources.h"

namespace dialogformstyle {

inline QPalette textPalette(QPalette base, QPalette::ColorRole textRole = QPalette::WindowText) {
  const QColor text(36, 134, 159);
  const QColor disabled(118, 116, 108);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    base.setColor(group, textRole, text);
    base.setColor(group, QPalette::Text, text);
    base.setColor(group, QPalette::ButtonText, text);
  }
  base.setColor(QPalette::Disabled, textRole, disabled);
  base.setColor(QPalette::Disabled, QPalette::Text, disabled);
  base.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  return base;
}

// Text colours plus transparent button and base roles. The window role keeps
// its colour: no child fills its background with it, and the style derives
// the radio buttons' outline from it.
inline void applyTransparentTextPalette(QWidget* w) {
  QPalette p = textPalette(w->palette());
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Button, Qt::transparent);
    p.setColor(group, QPalette::Base, Qt::transparent);
  }
  w->setPalette(p);
}

// The unchecked state shows the "yes" picture and the checked state the "no"
// picture; the artwork is drawn to match this use.
inline QString checkBoxStyleSheet() {
  initCheckBoxResources();
  return QStringLiteral(
      "QCheckBox::indicator {\n     width: 18px;\n     height: 18px;\n }\n"
      " QCheckBox::indicator:unchecked {\n     image: url(:/new/prefix1/check_yes.png);\n }\n"
      " QCheckBox::indicator:checked {\n     image: url(:/new/prefix1/check_no.png);\n }\n"
      " QCheckBox{\n\tbackground-color:transparent;border:none\n}");
}

}  // namespace dialogformstyle
