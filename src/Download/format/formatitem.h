#pragma once
// One output format on a tile page: its icon, its label and a favourite star.
// The tile shows its data, follows the mouse and reports presses; the page
// decides what is chosen and what is a favourite.
#include <QWidget>

#include "formatcatalogue.h"

class QImage;
namespace Ui {
class FormatItem;
}

class FormatItem : public QWidget {
  Q_OBJECT
 public:
  explicit FormatItem(QWidget* parent = nullptr);
  ~FormatItem() override;

  // The icon's path under the resource folder; also the tile's identity.
  void setIcon(QString path);
  QString getfilePath() const { return m_filePath; }
  // Shows the label of the name (the part before its first "---").
  void setItemName(QString name);
  QString getItemName() const { return m_itemName; }
  QString labelText() const;
  // True also shows the star; false leaves the star as it is.
  void setFavorite(bool favorite);
  bool getFavorite() const { return m_favorite; }
  bool getFavoriteChange() const { return m_favoriteChange; }
  void setFavoriteChange(bool changed) { m_favoriteChange = changed; }
  void setItemState(QFormatItemState state);
  QFormatItemState getItemState() const { return m_state; }
  // Toggles the favourite and shows it on the star, leaving the changed flag.
  void setBtnState();
  // Another background strip, under the resource folder.
  void setBgImage(QString path);
  // Whether the icon could be loaded.
  bool hasIcon() const;

 signals:
  void emitItemPress(QString filePath, QString ItemName, bool all);
  // The user pressed the star; the favourite flag has already turned.
  void emitFavoritePress(QString filePath);

 public slots:
  void BtnEnter();
  void BtnPress();
  void BtnLeave();

 protected:
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  Ui::FormatItem* ui;
  QString m_filePath;
  QString m_itemName;
  QImage* m_icon = nullptr;
  QImage* m_background = nullptr;
  QFormatItemState m_state = FormatItemNormal;
  bool m_favorite = false;
  bool m_favoriteChange = false;
};
