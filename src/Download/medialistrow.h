#pragma once
// What a row of the downloaded list and a row of the converted list share:
// one file's thumbnail, name and facts, the normal/hover/pressed look drawn
// from a four-frame strip, the large and small forms, inline rename, play on
// the picture, and the signals the list page listens to. Each row builds its
// own form and hands the shared parts over with useParts().
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdint>

#include "Download/downloaded/mediafileinfo.h"

class DownedVideoinfoWidget;
class MouseImageWidget;
class Prompter;
class QColor;
class QImageButton;
class RetractLabel;

// The lists' label colours: `colour` while active or inactive, grey when disabled.
void setListTextColour(QWidget* w, const QColor& colour);

class MediaListRow : public QWidget {
  Q_OBJECT
 public:
  explicit MediaListRow(QWidget* parent = nullptr);

  QString getVideoPath() const { return m_path; }
  QString getVideoName() const { return m_name; }
  const QImage& thumbnail() const { return m_thumbnail; }
  // 0 normal, 1 hover, 2 pressed (selected).
  int getMouseState() const { return m_mouseState; }
  void setMouseState(int state);
  bool isLarge() const { return m_large; }
  // Large rows are 98 pixels high with the facts on top; small ones 47.
  virtual void setBarHeightMAX(bool large);
  // Where rename refusals are told; the list hands its own on.
  void setPrompter(Prompter* prompter);

  // Takes the file and shows its name and size at once, with the video
  // mark where the thumbnail goes; the rest of its facts and its thumbnail
  // come with showFacts(), once the list's worker has read them.
  void takeFile(const QString& path);
  // Shows the facts read for the row's file.
  void showFacts(const MediaFacts& facts);
  bool factsShown() const { return m_factsShown; }
  // Which streams the row's facts are read from.
  virtual uint32_t infoStreams() const = 0;
  // The size the row keeps its thumbnail at: twice the largest it draws it,
  // so it stays sharp on a screen of two device pixels a point.
  QSize thumbnailSize() const;

 public slots:
  void OnBtnEdit();
  void ChangeName();
  // Plays the row's file; a file gone or no longer a regular file is told.
  void VideoStartPlay();

 signals:
  void emitMousePress();
  void emitshowTreeMenu();
  void emitDelete();
  void emitVideoPlay(QString path);
  // The row's file was renamed on disk; the list records the new path.
  void emitFileRenamed(QString oldPath, QString newPath);

 protected:
  struct Parts {
    MouseImageWidget* icon;
    RetractLabel* name;
    QImageButton* edit;
    QImageButton* close;
    DownedVideoinfoWidget* info;
  };
  // Gives the shared parts their pictures and connections; the close button's
  // connection is the row's own.
  void useParts(const Parts& parts);
  // Takes the path and shows its file name only.
  void showName(const QString& path);
  // The row now shows `path`: what the row itself must follow.
  virtual void fileTaken(const QString&) {}
  Prompter* prompter() const { return m_prompter; }

  // A row may refuse renaming while its file is in use.
  virtual bool canRename() const { return true; }
  // The file now lives at newPath: what the row itself must follow.
  virtual void fileRenamed(const QString&, const QString&) {}

  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  Parts m_parts{};
  QString m_path;
  QString m_name;
  QImage m_thumbnail;  // our own copy of the engine's picture, at thumbnailSize()
  bool m_factsShown = false;
  bool m_large = true;
  int m_mouseState = 0;
  QPixmap m_largeBackground;
  QPixmap m_smallBackground;
  Prompter* m_prompter;
};
