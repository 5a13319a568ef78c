/*
 * Runs one conversion from start to a named file or a stated reason for failure. start() looks up
 * the settings, reserves a final name, marks the source busy and opens the engine's converter; a
 * timer then drives poll() until the converter reports completion and finishRun() sorts out the
 * result. The set of reserved names is shared by the jobs of the process, while the converter
 * handle belongs to one run and is empty between runs. Paths that give up close the converter
 * first, then remove the partial file, release the source and report through fail().
 */
#include "conversionjob.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdint>

#include "api/vantrel.h"
#include "common/outputfolder.h"
#include "mediafilenames.h"

namespace {
// Final names handed to runs of this process that have not finished yet, so
// two runs started together never pick the same name.
QSet<QString>& reservedNames() {
  // Created on first use and shared without a lock, so jobs have to start and finish on one
  // thread.
  static QSet<QString> names;
  return names;
}

// Settings record of one start; the converter keeps its own reference.
class ConfigHandle {
 public:
  ConfigHandle() : m_handle(Config_Create()) {}
  ~ConfigHandle() { Config_Release(m_handle); }
  ConfigHandle(const ConfigHandle&) = delete;
  ConfigHandle& operator=(const ConfigHandle&) = delete;
  void* get() const { return m_handle; }

 private:
  void* m_handle;
};

// "at 2.00 s, 2.04 s and 2.08 s": the first few times of the lost pictures.
QString lostPicturesText(const std::vector<uint64_t>& times, uint32_t lost) {
  // With ten lost pictures and ten known times, eight are listed and the text ends in "and 2
  // more". The remainder is counted from lost, not from times, because the engine may know fewer
  // times than it lost pictures.
  constexpr size_t kShown = 8;
  QStringList shown;
  for (size_t i = 0; i < times.size() && i < kShown; ++i)
    shown << QString::number(static_cast<double>(times[i]) / 1e6, 'f', 2) + " s";
  if (shown.isEmpty()) return QString();
  const uint32_t listed = static_cast<uint32_t>(shown.size());
  if (lost > listed) return "at " + shown.join(", ") + QStringLiteral(" and %1 more").arg(lost - listed);
  if (shown.size() == 1) return "at " + shown.first();
  const QString last = shown.takeLast();
  return "at " + shown.join(", ") + " and " + last;
}

// "50 of the source's pictures and 2.1 s of its sound are": what a run lacks.
QString missingText(uint32_t pictures, uint64_t soundUs) {
  QStringList parts;
  if (pictures > 0)
    parts << (pictures == 1 ? QStringLiteral("1 of the source's pictures")
                            : QStringLiteral("%1 of the source's pictures").arg(pictures));
  // Sound is given in seconds with one decimal, so 2100000 microseconds reads "2.1 s". It says
  // "its" only when the pictures part has already named the source.
  if (soundUs > 0)
    parts << QStringLiteral("%1 s of %2 sound")
                 .arg(QString::number(static_cast<double>(soundUs) / 1e6, 'f', 1),
                      pictures > 0 ? QStringLiteral("its") : QStringLiteral("the source's"));
  // Picks the verb: one picture alone or sound alone takes "is"; several pictures, or one picture
  // together with sound, take "are".
  const bool one = (pictures == 1 && soundUs == 0) || pictures == 0;
  return parts.join(QStringLiteral(" and ")) + (one ? QStringLiteral(" is") : QStringLiteral(" are"));
}

// Why a conversion could not be opened: a source the engine reads whose
// pictures or sound the row's encoders refuse (a picture wider than MPEG-1
// allows, say), or a source it cannot read at all.
QString openFailure(const QString& source, const QString& row) {
  // Opens the source a second time, only to find the reason: if this succeeds, the source is
  // readable and the encoders are to blame. A null info object counts as unreadable.
  void* info = Info_Create(0x3);
  const bool readable = info && Info_Open(info, source.toUtf8().constData()) == 1;
  const bool pictures = readable && Info_HasVideo(info) == 1;
  if (info) {
    Info_Close(info);
    Info_Release(info);
  }
  if (!readable) return QStringLiteral("The file could not be opened for conversion.");
  return QStringLiteral("The file's %1 cannot be encoded as %2.")
      .arg(pictures ? QStringLiteral("pictures or sound") : QStringLiteral("sound"), row.toUpper());
}

// Unset values are skipped rather than passed on: kUnset is -1, which the cast to uint32_t would
// turn into 4294967295.
void applySettings(void* config, const conversion::Settings& s) {
  Config_SetVideoFormat(config, s.videoCodec);
  Config_SetAudioFormat(config, s.audioCodec);
  if (s.videoProfile != conversion::kUnset) Config_SetVideoProfile(config, static_cast<uint32_t>(s.videoProfile));
  if (s.audioProfile != conversion::kUnset) Config_SetAudioProfile(config, static_cast<uint32_t>(s.audioProfile));
  if (s.videoLevel != conversion::kUnset) Config_SetVideoLevel(config, static_cast<uint32_t>(s.videoLevel));
  if (s.interlaced) Config_SetVideoInterlaced(config, 1, 1);
}
}  // namespace

// Without a handle the answer is 0, the same as for an output that is not whole.
uint32_t ConverterHandle::stop() { return m_handle ? Converter_Stop(m_handle) : 0; }

bool ConverterHandle::inputEndedEarly() const { return m_handle && Converter_InputEndedEarly(m_handle) == 1; }

bool ConverterHandle::inputReadFailed() const { return m_handle && Converter_InputReadFailed(m_handle) == 1; }
uint32_t ConverterHandle::lostPictures(std::vector<uint64_t>* times) const {
  if (!m_handle) return 0;
  // Asked twice: the first call, without a buffer, only gives the count that sizes the vector for
  // the second.
  const uint32_t lost = Converter_GetLostPictures(m_handle, nullptr, 0);
  if (times && lost > 0) {
    // The engine writes the times it knows, in rising order, and leaves the
    // rest as they were: those are no times.
    constexpr uint64_t kUnwritten = UINT64_MAX;
    times->assign(lost, kUnwritten);
    // If the second call reports fewer pictures than the first, the list is dropped. Otherwise
    // only the unwritten slots go: with five lost and three times known, times ends up with three
    // entries while the method still returns 5.
    if (Converter_GetLostPictures(m_handle, times->data(), lost) < lost) times->clear();
    times->erase(std::remove(times->begin(), times->end(), kUnwritten), times->end());
  }
  return lost;
}

uint64_t ConverterHandle::lostSound() const { return m_handle ? Converter_GetLostSound(m_handle) : 0; }

// Clearing the pointer makes a second call do nothing, so an explicit reset can be followed by the
// destructor's own.
void ConverterHandle::reset() {
  if (!m_handle) return;
  Converter_Close(m_handle);
  Converter_Release(m_handle);
  m_handle = nullptr;
}

const char* conversionStateName(ConversionState state) {
  switch (state) {
    case ConversionState::Idle: return "Idle";
    case ConversionState::Converting: return "Converting";
    case ConversionState::Paused: return "Paused";
    case ConversionState::Done: return "Done";
    case ConversionState::Failed: return "Failed";
    case ConversionState::Cancelled: return "Cancelled";
  }
  return "?";
}

// The timer is only configured here; start() and resume() set it going.
ConversionJob::ConversionJob(const QString& sourcePath, QObject* parent) : QObject(parent), m_timer(this) {
  setSourcePath(sourcePath);
  m_timer.setInterval(kPollMs);
  connect(&m_timer, &QTimer::timeout, this, &ConversionJob::poll);
}

ConversionJob::~ConversionJob() {
  m_timer.stop();
  if (m_converter) {
    // Closed by hand because the member's own destructor runs after this body, which would be too
    // late for removing the file it writes. After a finished run the handle is empty and the
    // output stays.
    m_converter.reset();
    removePartial();
  }
  releaseFiles();
}

void ConversionJob::setSourcePath(const QString& path) {
  // releaseFiles() gives the busy mark back under m_source, so the path must not change while a
  // run holds that mark.
  if (m_state == ConversionState::Converting || m_state == ConversionState::Paused) return;
  m_source = path;
  const int dot = path.lastIndexOf('.');
  m_sourceExtension = dot < 0 ? QString() : path.mid(dot + 1);
}

float ConversionJob::percentOf(uint64_t convertTime, uint64_t duration) {
  // Avoids a division by zero while the duration is unknown. Otherwise 30 of 120 gives 25, and 126
  // of 120 would give 105 but is held at 100.
  if (duration == 0) return 0;
  const double percent = static_cast<double>(convertTime) / static_cast<double>(duration) * 100.0;
  return static_cast<float>(percent > 100.0 ? 100.0 : percent);
}

QString ConversionJob::partPathFor(const QString& finalPath) { return finalPath + ".part"; }

void ConversionJob::setState(ConversionState state) {
  // Entering the same state again sends no signal: a second failure in a row emits failed() but
  // not stateChanged().
  if (state == m_state) return;
  qDebug().noquote() << "conversion" << m_source << conversionStateName(m_state) << "->"
                     << conversionStateName(state);
  m_state = state;
  emit stateChanged(state);
}

bool ConversionJob::start(const QString& formatIdentifier, const QString& convertFolder) {
  if (m_state == ConversionState::Converting || m_state == ConversionState::Paused) return false;
  m_failure.clear();
  if (!conversion::settingsFor(formatIdentifier, &m_settings)) {
    fail(QStringLiteral("Unknown output format \"%1\".").arg(formatIdentifier));
    return false;
  }
  ConverterHandle converter(Converter_Create(kConverterFlags));
  if (!converter) return false;  // the engine could not even allocate one: nothing changes
  ConfigHandle config;
  applySettings(config.get(), m_settings);

  QString folderProblem;
  if (!outputfolder::prepare(convertFolder, QStringLiteral("conversion"), &folderProblem)) {
    fail(folderProblem);
    return false;
  }
  // A name counts as taken if the file exists, if its ".part" file exists, which may belong to
  // another process, or if another run here has reserved it. The last test covers a run whose
  // ".part" file is not on disk yet.
  m_final = mediafiles::convertedPath(convertFolder, m_source, m_settings.extension, [](const QString& name) {
    return QFileInfo::exists(name) || QFileInfo::exists(partPathFor(name)) || reservedNames().contains(name);
  });
  m_output = partPathFor(m_final);
  // The name is reserved and the source marked busy before the converter opens; both failure
  // branches below undo this through releaseFiles().
  reservedNames().insert(m_final);
  mediafiles::acquireBusy(m_source);
  m_holdsBusy = true;

  // The UTF-8 buffers are temporaries that live only until this call returns.
  if (Converter_Open(converter.get(), m_source.toUtf8().constData(), m_output.toUtf8().constData(),
                     m_settings.container.toUtf8().constData(), config.get()) != 1) {
    qDebug("---------open fail---");
    // Reset explicitly so that the converter is closed before its file is removed; the local's
    // destructor would run only on return.
    converter.reset();
    removePartial();
    releaseFiles();
    fail(openFailure(m_source, m_settings.name));
    return false;
  }
  if (Converter_Start(converter.get()) == 0) {
    qDebug("---------convert fail");
    converter.stop();
    converter.reset();
    removePartial();
    releaseFiles();
    fail(QStringLiteral("The conversion could not be started."));
    return false;
  }
  // The run now belongs to the job. m_converter was empty, so the local is left with nothing to
  // close.
  m_converter.swap(converter);
  m_progress = 0;
  emit progressChanged(0);
  m_timer.start();
  setState(ConversionState::Converting);
  return true;
}

void ConversionJob::poll() {
  // poll() is a public slot and can be called at any time; outside a running conversion it only
  // stops the timer.
  if (!m_converter || m_state != ConversionState::Converting) {
    m_timer.stop();
    return;
  }
  if (Converter_IsCompleted(m_converter.get())) {
    finishRun();
    return;
  }
  const float percent =
      percentOf(Converter_GetConvertTime(m_converter.get()), Converter_GetDuration(m_converter.get()));
  // Listeners hear only of changes, so a converter that reports no duration keeps the figure at 0
  // without repeated signals.
  if (percent != m_progress) {
    m_progress = percent;
    emit progressChanged(percent);
  }
}

void ConversionJob::finishRun() {
  m_timer.stop();
  // The answer to stop() decides what follows: 1 is a whole conversion. Otherwise the handle is
  // asked why, and this must happen before the reset below, since an empty handle answers false or
  // 0 to each question.
  const bool whole = m_converter.stop() == 1;
  // A source cut short (a download that broke off) still gives a sound file
  // of what it held: that is kept, though the run is not a whole conversion.
  const bool sourceCut = !whole && m_converter.inputEndedEarly();
  const bool sourceFailed = sourceCut && m_converter.inputReadFailed();
  std::vector<uint64_t> lostTimes;
  const uint32_t lost = whole ? 0 : m_converter.lostPictures(sourceCut ? &lostTimes : nullptr);
  const uint64_t lostSound = whole ? 0 : m_converter.lostSound();
  // The output was written whole but lacks part of what the source holds (a
  // piece that could not be read, or one the reading passed over): kept, and
  // the loss named.
  const bool partLost = !whole && !sourceCut && (lost > 0 || lostSound > 0);
  m_converter.reset();
  // Only a run with no explanation loses its file. A stop that was not whole but reports 50 lost
  // pictures goes on to be renamed, and still ends as Failed.
  if (!whole && !sourceCut && !partLost) {
    removePartial();
    releaseFiles();
    fail(QStringLiteral("The conversion did not complete."));
    return;
  }
  // The final name was free when the run started; should something have taken
  // it since, the next free one is used instead of overwriting.
  QString target = m_final;
  if (QFileInfo::exists(target)) {
    const QString folder = QFileInfo(target).absolutePath();
    target = mediafiles::convertedPath(folder, m_source, m_settings.extension, [](const QString& name) {
      return QFileInfo::exists(name) || QFileInfo::exists(partPathFor(name)) || reservedNames().contains(name);
    });
  }
  // QFile::rename does not overwrite, so a file that appears at the target after the check above
  // makes this fail instead of being replaced.
  if (!QFile::rename(m_output, target)) {
    removePartial();
    releaseFiles();
    fail(QStringLiteral("The converted file could not be named %1.").arg(target));
    return;
  }
  m_final = target;
  // Without the ".part" ending, removePartial() no longer touches the kept file.
  m_output = target;
  releaseFiles();
  if (partLost) {
    fail(QStringLiteral("The conversion did not complete: %1 missing from the output. What it held is kept in %2.")
             .arg(missingText(lost, lostSound), target));
    return;
  }
  // Tested before the plain cut, so lost pictures are named first when both apply. The parenthesis
  // is left out when no times are known.
  if (sourceCut && lost > 0) {
    const QString where = lostPicturesText(lostTimes, lost);
    // The path goes in last because chained arg() calls would also replace a marker such as "%1"
    // found in text already inserted.
    fail(QStringLiteral("The conversion did not complete: %1 of the source's pictures %2 out of time order and "
                        "left out%3. What it held is kept in %4.")
             .arg(lost)
             .arg(lost == 1 ? QStringLiteral("was") : QStringLiteral("were"))
             .arg(where.isEmpty() ? QString() : " (" + where + ")")
             .arg(target));
    return;
  }
  if (sourceCut) {
    const QString cause = sourceFailed ? QStringLiteral("the source file could not be read to its end")
                                       : QStringLiteral("the source file ends before its own index says");
    fail(QStringLiteral("The conversion did not complete: %1. What it held is kept in %2.").arg(cause, target));
    return;
  }
  qDebug("finish");
  // The last poll may have stopped short of 100, so the end value is set here.
  m_progress = 100;
  emit progressChanged(100);
  setState(ConversionState::Done);
  emit converted(target);
}

void ConversionJob::pause() {
  if (m_state != ConversionState::Converting || !m_converter) return;
  // No polls run during a pause, so completion is noticed only after resume().
  m_timer.stop();
  Converter_Pause(m_converter.get());
  setState(ConversionState::Paused);
}

void ConversionJob::resume() {
  if (m_state != ConversionState::Paused || !m_converter) return;
  // The same engine call that began the run also continues it after a pause. If it refuses, the
  // run is given up and its partial file removed.
  if (Converter_Start(m_converter.get()) == 0) {
    m_converter.stop();
    m_converter.reset();
    removePartial();
    releaseFiles();
    fail(QStringLiteral("The conversion could not be continued."));
    return;
  }
  m_timer.start();
  setState(ConversionState::Converting);
}

void ConversionJob::cancel() {
  if (m_state != ConversionState::Converting && m_state != ConversionState::Paused) return;
  m_timer.stop();
  // Stopped and closed before the partial file is removed, so the converter is no longer writing
  // to it. The stop result is ignored: even a whole output is discarded.
  m_converter.stop();
  m_converter.reset();
  removePartial();
  releaseFiles();
  m_progress = 0;
  emit progressChanged(0);
  setState(ConversionState::Cancelled);
}

void ConversionJob::fail(const QString& reason) {
  // Stored before the signals go out, so a slot on stateChanged() can already read failure().
  m_failure = reason;
  m_progress = 0;
  setState(ConversionState::Failed);
  emit failed(reason);
}

void ConversionJob::removePartial() {
  // The suffix test protects a finished file, because m_output names that file after a successful
  // rename.
  if (!m_output.isEmpty() && m_output.endsWith(".part")) QFile::remove(m_output);
}

void ConversionJob::releaseFiles() {
  reservedNames().remove(m_final);
  // The flag pairs each acquireBusy with one releaseBusy, although the destructor calls this again
  // after a finished run.
  if (m_holdsBusy) {
    mediafiles::releaseBusy(m_source);
    m_holdsBusy = false;
  }
}
