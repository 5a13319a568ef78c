#pragma once
// One playback session of the player page: the engine's player handle, the
// playback state, position, length and volume, and the pictures the engine
// delivers on its own thread, handed to the main thread through a one-slot
// mailbox. The page shows what this object reports and forwards the user's
// actions to it.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>

#include "Download/downloaded/mediafactsreader.h"
#include "Videoplayer/framemailbox.h"

namespace player {

class PlayerHandle;

enum class State { None = 0, Playing = 1, Paused = 2, Completed = 3, Stopped = 4, Failed = 5 };

// Taking: the picture is being read and saved; snapshotDone() tells the end.
enum class SnapshotResult { NotPlaying, NoPicture, FolderMissing, SaveFailed, Saved, Taking };

// Shown when a snapshot could not be written; %1 is the file's path.
extern const char* const kSnapshotFailedText;
// Shown when a file cannot be played; %1 is the file's path.
extern const char* const kCannotPlayText;

class PlayerSession : public QObject {
  Q_OBJECT

 public:
  explicit PlayerSession(QObject* parent = nullptr);
  ~PlayerSession() override;

  bool isValid() const;
  State state() const { return m_state; }
  QString currentFile() const { return m_currentFile; }

  enum class OpenResult { NoHandle, OpenFailed, PlayFailed, Playing };
  // Stops what plays, opens the file and plays it.
  OpenResult playFile(const QString& path);
  bool pause();
  // Plays again after a pause, a stop or the end.
  bool resume();
  // Stops playback; false when there was nothing to stop or the engine refused.
  bool stop();
  // Closes the media; no picture arrives after this returns.
  void close();

  bool isCompleted() const;
  bool hasVideo() const;
  bool hasAudio() const;
  int videoWidth() const;
  int videoHeight() const;
  // The size the picture is shown at: its stored size with the sample aspect
  // applied (see displayPictureSize); empty without video.
  QSize displaySize() const;
  uint64_t duration() const;
  uint64_t playTime() const;

  // Five seconds back or forward while playing or paused.
  bool back();
  bool fast();
  bool seekTo(uint64_t time);
  // A slider position 0..1 of the length; in any state.
  bool seekFraction(double fraction);
  // Redraws the current picture (a seek while paused shows its target).
  void showCurrentFrame();

  // The volume as a slider fraction; applied at once unless muted.
  void setVolumeFraction(double fraction);
  void setMuted(bool muted);
  int volume() const { return m_volume; }
  bool isMuted() const { return m_muted; }
  // The percentage last handed to the engine.
  int appliedVolume() const { return m_appliedVolume; }

  // Reads the engine's position: the end turns the state to Completed,
  // otherwise the position is reported. True when the end was seen now.
  bool poll();

  // The newest picture, when one is waiting.
  bool takeFrame(VideoFrame* out);
  // Frames delivered to the mailbox so far and the posts they caused.
  int framesDelivered() const { return m_framesDelivered.load(); }
  int framesRefused() const { return m_framesRefused.load(); }

  // Saves the picture at the current position into `folder` (made when
  // missing) in `format`; the file's path in `savedPath`. The picture is
  // read and saved on a worker (a TS or FLV is read whole first): Taking,
  // then snapshotDone() with the result. Anything else is the result now.
  SnapshotResult snapshot(const QString& folder, const QString& format, const QDateTime& now,
                          QString* savedPath);

  // The engine's frame callback; `user` is the session.
  static uint32_t frameCallback(void* user, void* frame);

 signals:
  void stateChanged(int state);
  void timeChanged(double fraction, QString label);
  void completed();
  void volumeChanged(int percent);
  void frameReady();
  // A snapshot that was Taking has ended: Saved, NoPicture or SaveFailed.
  void snapshotDone(player::SnapshotResult result, QString path);

 private slots:
  void deliverFrame();

 private:
  void setState(State state);
  void applyVolume(int percent);
  void reportPosition(uint64_t time);
  uint32_t onFrame(void* frame);
  void snapshotRead(quint64 key, MediaFactsReader::PictureSaved outcome);

  // Main thread.
  struct PendingSnapshot {
    QString file;  // the file it was taken of
    QString path;  // where it goes
    QString format;
  };
  MediaFactsReader* m_pictures;
  QHash<quint64, PendingSnapshot> m_snapshots;
  quint64 m_nextSnapshot = 0;
  State m_state = State::None;
  QString m_currentFile;
  int m_volume = 50;
  bool m_muted = false;
  int m_appliedVolume = -1;
  // Shared with the engine's thread; declared before the handle so that the
  // handle (closing the player, ending the callbacks) goes first.
  FrameMailbox m_mailbox;
  std::atomic<int> m_framesDelivered{0};
  std::atomic<int> m_framesRefused{0};
  std::unique_ptr<PlayerHandle> m_player;
};

}  // namespace player

Q_DECLARE_METATYPE(player::SnapshotResult)
