#pragma once
// The format chooser: one dialog per process in which the user picks the
// output format for a conversion. It shows the pages of its logic
// (FormatChooser) one at a time and hands the chosen format identifier on
// with emitChooseFormat(QString); OK and Cancel both write the favourites.
#include <QList>
#include <QWidget>

#include "formatcatalogue.h"

class FormatBtnWidget;
class FormatChooser;
class FormatItemWidget;
class Prompter;
class QDomDocument;
class QDomElement;
class QImageButton;
namespace Ui {
class FormatWidget;
}

class FormatWidget : public QWidget {
  Q_OBJECT
 public:
  // The one chooser, made by the first call with that call's parent; later
  // parents and prompters are ignored. What is wrong with the catalogue is
  // told through `prompter`, by default the application's (appPrompter()).
  static FormatWidget* getFormatWidget(QWidget* parent, Prompter* prompter = nullptr);
  ~FormatWidget() override;

  FormatChooser* chooser() const { return m_chooser; }
  FormatItemWidget* page(int tag) const;
  FormatItemWidget* currentPage() const { return m_currentPage; }
  FormatBtnWidget* categoryBar() const { return m_btnWidget; }
  QImageButton* button(const char* name) const;

 signals:
  void emitChooseItemPath(QString path);
  void emitChooseFormat(QString format);
  void emitClickedFormat();
  void emitClickedSearch();
  void emitClickedFavotite();
  void emitClickedDevice();

 public slots:
  void OnBtnFormat();
  void OnBtnDevice();
  void OnBtnFavotite();
  void OnBtnSearch();
  void OnBtnOK();
  void OnBtnCancel();
  void ChangeItemWidget(ItemBtnTag tag);
  void ItemPress(QString filePath, QString itemName);
  void SearchText(QString text);

 public:
  // Brings the stars in step by the page shown: FavoriteToOthers from the
  // favourites, SearchToOthers from the search page, OthersToFandS from a
  // category page.
  void SynctheFavorite();
  void FavoriteToOthers();
  void SearchToOthers();
  void OthersToFandS();
  // The catalogue's save, run by OK and Cancel: each category element takes
  // its page's flags (the page's Save), the favourites are rebuilt
  // (SaveFavorite), and the file is written once.
  void SaveXML();
  void SaveFavorite(QDomDocument& document, QDomElement& favorite);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  FormatWidget(QWidget* parent, Prompter* prompter);
  void InitBtn();
  void InitItemWidget();
  void InitConnect();
  void openView(QImageButton* disabled);

  static bool m_hasInit;
  static FormatWidget* m_myself;

  Ui::FormatWidget* ui;
  Prompter* m_prompter;
  FormatChooser* m_chooser;
  FormatBtnWidget* m_btnWidget = nullptr;
  FormatItemWidget* m_currentPage = nullptr;
  bool m_shownBefore = false;  // the catalogue read at construction has been shown
  QList<FormatItemWidget*> m_pages;
};
