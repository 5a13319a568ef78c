/*
 * Drives one engine player and turns its answers into states and signals for the page. playFile()
 * opens a file and starts it, poll() must be called repeatedly to report the position and notice
 * the end, and pictures come in on the engine's thread through onFrame(), cross by the mailbox and
 * a queued deliverFrame(), and are fetched with takeFrame(). Snapshots run beside this: snapshot()
 * records a pending entry under a key, and snapshotRead() finishes it when the reader answers.
 */
#include "playersession.h"

#include <QDebug>
#include <QDir>
#include <QImageWriter>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Download/downloaded/mediafileinfo.h"
#include "common/outputfolder.h"
#include "Videoplayer/playerengine.h"
#include "Videoplayer/playerrules.h"
#include "api/vantrel.h"

namespace player {

const char* const kSnapshotFailedText = "The snapshot could not be saved to %1.";
const char* const kCannotPlayText =
    "%1 cannot be played: the file is missing, or it is not a video or audio file the player can open.";

PlayerSession::PlayerSession(QObject* parent)
    : QObject(parent),
      m_pictures(new MediaFactsReader(QSize(), this)),
      m_player(std::make_unique<PlayerHandle>(kPlayerEveryStream)) {
  // Registration lets snapshotDone() carry its result through queued connections.
  qRegisterMetaType<player::SnapshotResult>();
  connect(m_pictures, &MediaFactsReader::pictureSaved, this, &PlayerSession::snapshotRead);
  // Hands the engine the starting volume of 50; nobody can be connected to volumeChanged() yet.
  applyVolume(m_volume);
}

// Closing the player here ends its callbacks while every member still exists. m_player, declared
// last, is then the first member destroyed and releases the handle.
PlayerSession::~PlayerSession() {
  m_mailbox.close();
  if (m_player->get()) Player_Close(m_player->get());
}

bool PlayerSession::isValid() const { return m_player->get() != nullptr; }

// Repeats are dropped, so stateChanged() means a real change. The member is set before the signal,
// so a slot that asks state() gets the new value.
void PlayerSession::setState(State state) {
  if (state == m_state) return;
  qDebug() << "player state" << static_cast<int>(m_state) << "->" << static_cast<int>(state);
  m_state = state;
  emit stateChanged(static_cast<int>(state));
}

// The order matters: the old playback stops, the mailbox reopens, and the frame callback is set
// before Player_Play so that the first pictures have somewhere to go. A failed open ends in
// Stopped, a failed start in Failed.
PlayerSession::OpenResult PlayerSession::playFile(const QString& path) {
  void* h = m_player->get();
  if (!h) return OpenResult::NoHandle;
  if (Player_IsCompleted(h) != 1) Player_Stop(h);
  m_mailbox.reopen();
  if (Player_Open(h, path.toUtf8().constData()) != 1) {
    qDebug() << "error :---------OPen file Fail--------";
    setState(State::Stopped);
    return OpenResult::OpenFailed;
  }
  // Set only once the open has succeeded; snapshotRead() compares against it to tell whether a
  // snapshot's file is still the open one.
  m_currentFile = path;
  // The bar shows the new file's start and length at once, not the last
  // file's until the first position update.
  reportPosition(0);
  Player_SetVideoFrameHandle(h, &PlayerSession::frameCallback, this);
  if (Player_Play(h) != 1) {
    qDebug() << "error :---------Play Fail--------";
    setState(State::Failed);
    return OpenResult::PlayFailed;
  }
  // The volume is handed over again for each file, as 0 while muted, so a mute carries over to the
  // next file.
  applyVolume(m_muted ? 0 : m_volume);
  setState(State::Playing);
  return OpenResult::Playing;
}

// The state moves only when the engine confirms; a refused pause leaves it as it was, whereas a
// refused start in resume() turns it to Failed.
bool PlayerSession::pause() {
  void* h = m_player->get();
  if (!h || Player_Pause(h) != 1) {
    qDebug() << "error :---------Pause Fail--------";
    return false;
  }
  setState(State::Paused);
  return true;
}

bool PlayerSession::resume() {
  void* h = m_player->get();
  if (!h) return false;
  // The engine holds a file that played to its end at the end; stopped, it
  // plays again from the start.
  if (isCompleted()) Player_Stop(h);
  if (Player_Play(h) != 1) {
    qDebug() << "error :---------Play Fail--------";
    setState(State::Failed);
    return false;
  }
  setState(State::Playing);
  return true;
}

bool PlayerSession::stop() {
  void* h = m_player->get();
  // A file that has ended has nothing left to stop, so Completed stays and the caller gets false.
  if (!h || !(hasVideo() || hasAudio()) || isCompleted()) return false;
  if (Player_Stop(h) != 1) {
    qDebug() << "error :---------Stop Fail--------";
    return false;
  }
  setState(State::Stopped);
  return true;
}

void PlayerSession::close() {
  if (!m_player->get()) return;
  Player_Close(m_player->get());
  // No picture of the closed media is drawn any more.
  VideoFrame stale;
  // Taking the waiting picture into a local empties the slot, so a frameReady() still queued finds
  // nothing to draw.
  m_mailbox.take(&stale);
}

// This and the queries below answer false, 0 or an empty size without a handle, so callers need no
// check of their own.
bool PlayerSession::isCompleted() const { return m_player->get() && Player_IsCompleted(m_player->get()) == 1; }
bool PlayerSession::hasVideo() const { return m_player->get() && Player_HasVideo(m_player->get()) == 1; }
bool PlayerSession::hasAudio() const { return m_player->get() && Player_HasAudio(m_player->get()) == 1; }
int PlayerSession::videoWidth() const {
  return m_player->get() ? static_cast<int>(Player_GetVideoWidth(m_player->get())) : 0;
}
int PlayerSession::videoHeight() const {
  return m_player->get() ? static_cast<int>(Player_GetVideoHeight(m_player->get())) : 0;
}
QSize PlayerSession::displaySize() const {
  void* h = m_player->get();
  if (!h) return QSize();
  return displayPictureSize(videoWidth(), videoHeight(), Player_GetVideoAspectRatioX(h), Player_GetVideoAspectRatioY(h));
}
uint64_t PlayerSession::duration() const { return m_player->get() ? Player_GetDuration(m_player->get()) : 0; }
uint64_t PlayerSession::playTime() const { return m_player->get() ? Player_GetPlayTime(m_player->get()) : 0; }

// A refused seek reports nothing. While playing, the next poll() brings the new position to the
// bar.
bool PlayerSession::seekTo(uint64_t time) {
  if (!m_player->get() || Player_Seek(m_player->get(), time) != 1) return false;
  // While paused nothing else moves: the new picture and its time show now.
  if (m_state == State::Paused) {
    showCurrentFrame();
    reportPosition(playTime());
  }
  return true;
}

// From 12 s this goes to 7 s, from 3 s to 0. After a stop or the end the step is refused, unlike
// seekFraction(), which works in any state.
bool PlayerSession::back() {
  if (m_state != State::Playing && m_state != State::Paused) return false;
  return seekTo(backTarget(playTime()));
}

bool PlayerSession::fast() {
  if (m_state != State::Playing && m_state != State::Paused) return false;
  return seekTo(fastTarget(playTime(), duration()));
}

bool PlayerSession::seekFraction(double fraction) {
  return m_player->get() && seekTo(fractionTarget(duration(), fraction));
}

// A sound-only file or one that has ended has no current picture to redraw, so the engine is not
// asked.
void PlayerSession::showCurrentFrame() {
  if (m_player->get() && hasVideo() && !isCompleted()) Player_ShowVideoFrame(m_player->get());
}

// The volume changes of this class all pass through here, so m_appliedVolume and volumeChanged()
// match what the engine was given. Callers pass 0 to 100, which keeps the unsigned cast harmless.
void PlayerSession::applyVolume(int percent) {
  if (!m_player->get()) return;
  Player_SetAudioVolume(m_player->get(), static_cast<uint32_t>(percent));
  m_appliedVolume = percent;
  emit volumeChanged(percent);
}

// While muted the new volume is only remembered: muted at 50 and moved to 0.8, the engine stays at
// 0 and setMuted(false) then applies 80.
void PlayerSession::setVolumeFraction(double fraction) {
  m_volume = volumePercent(fraction);
  if (!m_muted) applyVolume(m_volume);
}

void PlayerSession::setMuted(bool muted) {
  m_muted = muted;
  applyVolume(muted ? 0 : m_volume);
}

// Returns true once per ending: the state is Completed from then on, and further calls return
// false until playback starts again. The state changes before completed() goes out, so its slots
// already see Completed.
bool PlayerSession::poll() {
  if (!m_player->get()) return false;
  if (isCompleted()) {
    if (m_state == State::Completed) return false;
    qDebug() << "paly__finish---";
    setState(State::Completed);
    emit completed();
    return true;
  }
  const uint64_t t = playTime();
  // Below a millisecond nothing is reported; playFile() has already shown position 0.
  if (t < 1000) return false;
  reportPosition(t);
  return false;
}

// The length is read once, so the slider and the label are worked out from the same value.
void PlayerSession::reportPosition(uint64_t time) {
  const uint64_t d = duration();
  emit timeChanged(progressFraction(time, d), timeLabelText(time, d));
}

bool PlayerSession::takeFrame(VideoFrame* out) { return m_mailbox.take(out); }

// onFrame() calls this by its name as text, so it must stay a slot called deliverFrame; a rename
// would compile and fail only at run time.
void PlayerSession::deliverFrame() { emit frameReady(); }

// Static because the engine takes a plain function pointer; user is the session playFile()
// registered.
uint32_t PlayerSession::frameCallback(void* user, void* frame) {
  return static_cast<PlayerSession*>(user)->onFrame(frame);
}

uint32_t PlayerSession::onFrame(void* frame) {
  // Engine thread: only the mailbox and the counters are touched here.
  if (!frame || Frame_GetVideoFormat(frame) != static_cast<uint32_t>(AV_PIX_FMT_BGRA)) {
    m_framesRefused.fetch_add(1);
    return 0;
  }
  // The queued call makes frameReady() go out on the session's own thread, so its slots may touch
  // widgets.
  const bool open = m_mailbox.put(Frame_GetVideoData0(frame), static_cast<int>(Frame_GetVideoWidth(frame)),
                                  static_cast<int>(Frame_GetVideoHeight(frame)),
                                  static_cast<int>(Frame_GetVideoStride0(frame)),
                                  [this] { QMetaObject::invokeMethod(this, "deliverFrame", Qt::QueuedConnection); });
  if (open) m_framesDelivered.fetch_add(1);
  return open ? 1 : 0;
}

SnapshotResult PlayerSession::snapshot(const QString& folder, const QString& format, const QDateTime& now,
                                       QString* savedPath) {
  if (!m_player->get() || (m_state != State::Playing && m_state != State::Paused)) return SnapshotResult::NotPlaying;
  const QString name = snapshotFileName(now, format);
  qDebug() << name;
  const QString path = folder + "/" + name;
  // Filled in before the folder is prepared, so the caller can name the file even when
  // FolderMissing comes back.
  if (savedPath) *savedPath = path;
  if (!outputfolder::prepare(folder, QStringLiteral("snapshot"), nullptr)) return SnapshotResult::FolderMissing;
  // Each request has its own key, so several can be under way at once. The entry goes in before
  // the reader is asked, so its answer finds it.
  const quint64 key = ++m_nextSnapshot;
  m_snapshots.insert(key, {m_currentFile, path, format});
  m_pictures->savePicture(key, m_currentFile, playTime(), path, format);
  return SnapshotResult::Taking;
}

void PlayerSession::snapshotRead(quint64 key, MediaFactsReader::PictureSaved outcome) {
  // take() also removes the entry, so each request is finished once and the table does not grow.
  const PendingSnapshot shot = m_snapshots.take(key);
  SnapshotResult result = outcome == MediaFactsReader::PictureSaved::Saved ? SnapshotResult::Saved
                                                                           : SnapshotResult::SaveFailed;
  if (outcome == MediaFactsReader::PictureSaved::NoPicture) {
    // Paused at the media's end the file has no picture at or after the
    // position (the sound may end later): the picture on show is the one
    // there, while that file is still the one open.
    const QImage shown = shot.file == m_currentFile ? shownPicture(m_player->get()) : QImage();
    if (shown.isNull()) {
      result = SnapshotResult::NoPicture;
    } else {
      QImageWriter writer(shot.path, shot.format.toLatin1());
      result = writer.write(shown) ? SnapshotResult::Saved : SnapshotResult::SaveFailed;
      if (result == SnapshotResult::SaveFailed) qDebug() << "snapshot not saved:" << writer.errorString();
    }
  }
  emit snapshotDone(result, shot.path);
}

}  // namespace player
