#pragma once
// A strip of seven plain buttons; a form without behaviour of its own.
#include <QWidget>

class QHBoxLayout;
class QPushButton;

class Ui_EffectWidget {
 public:
  QWidget* horizontalLayoutWidget;
  QHBoxLayout* horizontalLayout;
  QPushButton* m_btnFullScreen;
  QPushButton* pushButton_6;
  QPushButton* pushButton_7;
  QPushButton* pushButton_3;
  QPushButton* pushButton_5;
  QPushButton* pushButton_2;
  QPushButton* pushButton;
  void setupUi(QWidget* form);
};
namespace Ui {
class EffectWidget : public Ui_EffectWidget {};
}  // namespace Ui

class EffectWidget : public QWidget {
  Q_OBJECT
 public:
  explicit EffectWidget(QWidget* parent = nullptr);
  ~EffectWidget() override;
  Ui::EffectWidget* form() const { return ui; }

 private:
  Ui::EffectWidget* ui;
};
