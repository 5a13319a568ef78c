/*
 * Keeps the paths in order with the index of the playing one, and reports each change by signals
 * to the rows and the player. Stepping and picking go through setPlaying(). Insertions and
 * removals are announced before any change of the playing entry, so a mirror that follows the
 * signals in order has matching indexes.
 */
#include "playlist.h"

namespace player {

PlayList::PlayList(QObject* parent) : QObject(parent) {}

// The entry is marked before playVideo goes out, because a file that fails to open hides the mark
// again during that signal.
void PlayList::setPlaying(int index) {
  m_playing = index;
  emit playingChanged(index);
  if (index < 0) return;
  m_currentFile = m_paths.at(index);
  emit playVideo(m_currentFile);
}

int PlayList::append(const QString& path) {
  m_paths.append(path);
  emit inserted(m_paths.size() - 1, path);
  return m_paths.size() - 1;
}

void PlayList::addOne(const QString& path) {
  int index = m_paths.indexOf(path);
  if (index < 0) index = append(path);
  setPlaying(index);
}

void PlayList::addVideos(QStringList paths, bool play) {
  if (paths.isEmpty()) return;
  // Kept now, as the loop below may take it out of `paths`.
  const QString first = paths.first();
  for (const QString& listed : m_paths) paths.removeOne(listed);
  for (const QString& path : paths) append(path);
  if (play) {
    const int index = m_paths.indexOf(first);
    m_playing = index;
    emit playingChanged(index);
    emit playVideo(first);
  }
}

void PlayList::next() {
  if (m_paths.isEmpty()) return;
  // With 3 entries, index 2 leads to (2 + 1) % 3 = 0.
  setPlaying(m_playing < 0 ? 0 : (m_playing + 1) % m_paths.size());
}

void PlayList::previous() {
  if (m_paths.isEmpty()) return;
  // Adding the size avoids a negative index: (0 + 3 - 1) % 3 = 2.
  setPlaying(m_playing < 0 ? 0 : (m_playing + m_paths.size() - 1) % m_paths.size());
}

void PlayList::playAt(int index) {
  if (index < 0 || index >= m_paths.size()) return;
  setPlaying(index);
}

void PlayList::removeAt(int index) {
  if (index < 0 || index >= m_paths.size()) return;
  const bool wasPlaying = index == m_playing;
  m_paths.removeAt(index);
  emit removed(index);
  if (wasPlaying) {
    m_playing = -1;
    m_currentFile.clear();
    emit playingChanged(-1);
    emit deleteVideo();
  } else if (m_playing > index) {
    // Playing 4 and removing 1 leaves the same file at 3.
    --m_playing;
  }
}

void PlayList::removeAll() {
  const bool hadPlaying = m_playing >= 0;
  m_paths.clear();
  m_playing = -1;
  emit cleared();
  if (hadPlaying) {
    m_currentFile.clear();
    emit playingChanged(-1);
    emit deleteVideo();
  }
}

}  // namespace player
