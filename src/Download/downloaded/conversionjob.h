#pragma once
// One conversion of a file through the engine's converter: it picks a free
// output name, writes to a ".part" file beside it, polls the converter every
// 500 ms and gives the file its final name only when the converter says the
// whole input was written. Pause, continue and cancel act on the running
// converter; a cancelled, failed or abandoned run leaves no file behind.
#include <QObject>
#include <QString>
#include <QTimer>
#include <utility>
#include <vector>

#include "conversionformats.h"

// The converter handle of one run: stopped, closed and released with it.
class ConverterHandle {
 public:
  ConverterHandle() = default;
  explicit ConverterHandle(void* handle) : m_handle(handle) {}
  ~ConverterHandle() { reset(); }
  ConverterHandle(const ConverterHandle&) = delete;
  ConverterHandle& operator=(const ConverterHandle&) = delete;

  void* get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }
  // Converter_Stop: 1 when the output is a whole file.
  uint32_t stop();
  // After a stop that was not whole: the output is sound, only the input
  // ended early (see Converter_InputEndedEarly).
  bool inputEndedEarly() const;
  // After a stop: the input failed while being read, rather than being cut
  // short (see Converter_InputReadFailed).
  bool inputReadFailed() const;
  // After such a stop: how many pictures the source put out of time order
  // were left out; the source times (microseconds) of the first go to times.
  uint32_t lostPictures(std::vector<uint64_t>* times) const;
  // After a stop that answered 0 for an output written whole: microseconds
  // of the source's sound missing from it (see Converter_GetLostSound).
  uint64_t lostSound() const;
  // Converter_Close and Converter_Release; the handle is gone afterwards.
  void reset();
  void swap(ConverterHandle& other) { std::swap(m_handle, other.m_handle); }

 private:
  void* m_handle = nullptr;
};

enum class ConversionState { Idle, Converting, Paused, Done, Failed, Cancelled };
const char* conversionStateName(ConversionState state);

class ConversionJob : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPollMs = 500;
  static constexpr uint32_t kConverterFlags = 0x1B;  // video, audio, embedded and external subtitles

  explicit ConversionJob(const QString& sourcePath, QObject* parent = nullptr);
  // A run still going is cancelled: its partial output is removed.
  ~ConversionJob() override;

  // Starts converting to the format identifier into the folder (created when
  // missing). Only from Idle, Done, Failed or Cancelled; false when nothing
  // started (the state then says why: unchanged, or Failed).
  bool start(const QString& formatIdentifier, const QString& convertFolder);
  void pause();
  void resume();
  void cancel();

  ConversionState state() const { return m_state; }
  const QString& sourcePath() const { return m_source; }
  // A new source for the next start; ignored while a run is going.
  void setSourcePath(const QString& path);
  // The file being written (".part") while running; the final file once Done,
  // or once a run on a source cut short (or whose own time stamps lost
  // pictures) failed and kept what the source held.
  const QString& outputPath() const { return m_output; }
  // The name the finished file gets.
  const QString& finalPath() const { return m_final; }
  const QString& sourceExtension() const { return m_sourceExtension; }
  const QString& targetExtension() const { return m_settings.extension; }
  // 0..100; 0 while the converter knows no duration.
  float progress() const { return m_progress; }
  const QString& failure() const { return m_failure; }

  // Percent of the run from the converter's two counters: 0 without a
  // duration, never above 100.
  static float percentOf(uint64_t convertTime, uint64_t duration);
  // The file the converter writes for a final name.
  static QString partPathFor(const QString& finalPath);

 public slots:
  // One poll of the running converter (the timer calls it).
  void poll();

 signals:
  void stateChanged(ConversionState state);
  void progressChanged(float percent);
  // A whole file was written and has its final name; emitted once per run.
  void converted(const QString& filePath);
  void failed(const QString& reason);

 private:
  void setState(ConversionState state);
  void fail(const QString& reason);
  void finishRun();
  void removePartial();
  void releaseFiles();

  QString m_source;
  QString m_sourceExtension;
  conversion::Settings m_settings;
  QString m_output;
  QString m_final;
  QString m_failure;
  ConversionState m_state = ConversionState::Idle;
  float m_progress = 0;
  bool m_holdsBusy = false;
  ConverterHandle m_converter;
  QTimer m_timer;
};
