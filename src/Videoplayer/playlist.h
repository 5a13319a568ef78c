#pragma once
// The player's list of files: order, the playing entry, stepping with
// wrap-around, and what deleting an entry means for playback. The list
// widget mirrors it with one row per entry.
#include <QObject>
#include <QStringList>

namespace player {

class PlayList : public QObject {
  Q_OBJECT

 public:
  explicit PlayList(QObject* parent = nullptr);

  int count() const { return m_paths.size(); }
  QString pathAt(int index) const { return m_paths.value(index); }
  int indexOf(const QString& path) const { return m_paths.indexOf(path); }
  // The playing entry, -1 when none.
  int playingIndex() const { return m_playing; }
  // The file last sent to be played; empty once its entry was deleted.
  QString currentFile() const { return m_currentFile; }

  // Plays `path`: the entry with that path, else a new one at the end.
  void addOne(const QString& path);
  // Appends the paths not yet listed (each listed path takes away one equal
  // entry of `paths`); with `play`, the first path is played.
  void addVideos(QStringList paths, bool play);
  // The entry below (above) the playing one, wrapping round; the top entry
  // when none plays. Nothing on an empty list.
  void next();
  void previous();
  // Plays the entry at `index`.
  void playAt(int index);
  // Removes one entry; only the playing file's removal asks the page to stop.
  void removeAt(int index);
  void removeAll();

 signals:
  void inserted(int index, QString path);
  void removed(int index);
  void cleared();
  void playingChanged(int index);
  void playVideo(QString path);
  // The playing file's entry went away: the page stops and closes it.
  void deleteVideo();

 private:
  void setPlaying(int index);
  int append(const QString& path);

  QStringList m_paths;
  int m_playing = -1;
  QString m_currentFile;
};

}  // namespace player
