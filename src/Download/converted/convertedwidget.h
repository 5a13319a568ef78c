/*
 * Declares a list page that leaves loading and adding to MediaListPage and supplies its own row
 * type and count signal through two overrides.
 */
#pragma once
// The converted list: one row per converted file, kept across runs in
// "convertedlist.xml".
#include <QList>

#include "Download/medialistpage.h"
#include "convertedbar.h"

class ConvertedWidget : public MediaListPage {
  Q_OBJECT
 public:
  explicit ConvertedWidget(QWidget* parent = nullptr);

  void InitVideoList();

  QList<ConvertedBar*> allRows() const { return rowsAs<ConvertedBar>(rows()); }
  QList<ConvertedBar*> visibleRows() const { return rowsAs<ConvertedBar>(shownRows()); }
  // The cast is unchecked: it relies on createRow making nothing but ConvertedBar rows.
  ConvertedBar* currentRow() const { return static_cast<ConvertedBar*>(selected()); }

 public slots:
  void AddNewItemBar(QString fileName);

 signals:
  void emitConvertCount(int count);

 protected:
  MediaListRow* createRow(const QString& path, const QString& url) override;
  void announceCount(int count) override;
};
