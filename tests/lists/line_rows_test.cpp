// Every source kind of the line table (tests/media_pipeline/line_sources.h)
// through every row of the program's conversion table, by the conversion
// job the program runs: the run is whole, the output lasts as long as the
// line, and at its start, its end and a few times between it shows the
// pictures playing through shows there (rows change the picture rate, so
// pictures are compared by their clocks at those times, not counted).
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Download/downloaded/conversionjob.h"
#include "Download/downloaded/mediafileinfo.h"
#include "api/vantrel.h"
#include "Download/format/conversiontable.h"
#include "line_sources.h"
#include "lists_support.h"
#include "picture_clock.h"
#include "pipeline_support.h"

using namespace linesources;

namespace {

// A decoded picture of the output: its time (s, from the output's first
// picture) and its clock (-1 where none can be read).
struct Picture {
  double time;
  int clock;
};

// `first`: the output's time of its first picture (s).
std::vector<Picture> outputPictures(const QString& path, double* first) {
  const QJsonObject probe =
      testsupport::ffprobe(path, {"-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time"});
  const QJsonArray frames = probe.value("frames").toArray();
  QByteArray raw;
  testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:v:0",
                                     "-fps_mode", "passthrough", "-vf",
                                     QString("scale=%1:%2").arg(kWidth).arg(kHeight), "-f", "rawvideo", "-pix_fmt",
                                     "bgra", "-"},
                          &raw);
  std::vector<Picture> pictures;
  const int size = kWidth * kHeight * 4;
  for (int i = 0; i < frames.size() && (i + 1) * size <= raw.size(); ++i) {
    const auto* pixels = reinterpret_cast<const uint8_t*>(raw.constData()) + i * size;
    // A picture without a time (MPEG's last one may have none) is placed later.
    const QString time = frames[i].toObject().value("best_effort_timestamp_time").toString();
    pictures.push_back({time.isEmpty() ? NAN : time.toDouble(),
                        pictureclock::ReadBgra(pixels, kWidth, kHeight, kWidth * 4)
                                                           .value_or(-1)});
  }
  // Times from the first picture on; one without a time follows the one
  // before it by the output's picture period (its shortest step).
  double period = 1;
  for (size_t i = 1; i < pictures.size(); ++i)
    if (pictures[i].time > pictures[i - 1].time) period = std::min(period, pictures[i].time - pictures[i - 1].time);
  for (size_t i = 0; i < pictures.size(); ++i)
    if (std::isnan(pictures[i].time)) pictures[i].time = i == 0 ? 0 : pictures[i - 1].time + period;
  *first = pictures.empty() ? 0 : pictures.front().time;
  for (Picture& p : pictures) p.time -= *first;
  return pictures;
}

// What an output's sound is, from one reading of its packets by ffprobe.
struct SoundFacts {
  double first = NAN;    // the first packet's time (s, on the file's times)
  double end = NAN;      // where the last packet ends
  double held = 0;       // the sum of the packets' lengths, whatever their times
  double fileStart = 0;  // the file's start: where its first stream begins
  double start = 0;      // where the sound begins: its stream's start, else the file's

  // Seconds from the first packet to the end of the last.
  double seconds() const { return end - first; }
  // How far the sound reaches from the file's start: a hole at the sound's
  // start, kept as a gap in its times, counts.
  double reach() const { return end - std::min(fileStart, end); }
};

SoundFacts soundFacts(const QString& path) {
  const QJsonObject probe = testsupport::ffprobe(path, {"-select_streams", "a:0", "-show_packets"});
  SoundFacts f;
  for (const QJsonValue& v : probe.value("packets").toArray()) {
    const QJsonObject p = v.toObject();
    const QString pts = p.value("pts_time").toString();
    const double t = pts.isEmpty() ? p.value("dts_time").toString().toDouble() : pts.toDouble();
    const double d = p.value("duration_time").toString().toDouble();
    f.first = std::isnan(f.first) ? t : std::min(f.first, t);
    f.end = std::isnan(f.end) ? t + d : std::max(f.end, t + d);
    f.held += d;
  }
  bool ok = false;
  f.fileStart = probe.value("format").toObject().value("start_time").toString().toDouble(&ok);
  if (!ok) f.fileStart = 0;
  f.start = f.fileStart;
  const QJsonArray streams = probe.value("streams").toArray();
  if (!streams.isEmpty()) {
    const double streamStart = streams[0].toObject().value("start_time").toString().toDouble(&ok);
    if (ok) f.start = streamStart;
  }
  return f;
}

// How much sound the source holds (s), read once for all the rows of a kind.
double sourceSoundHeld(const QString& source) {
  static std::map<QString, double> held;
  const auto known = held.find(source);
  if (known != held.end()) return known->second;
  return held[source] = soundFacts(source).held;
}

// The line's pictures on screen at some time within [from, to] (s).
std::vector<int> clocksOnScreen(const std::vector<int64_t>& times, const std::vector<int>& clocks, double from,
                                double to) {
  std::vector<int> v;
  for (size_t i = 0; i < times.size(); ++i) {
    const double start = times[i] / 1e6;
    const double end = i + 1 < times.size() ? times[i + 1] / 1e6 : 1e9;
    if (start <= to && end > from) v.push_back(clocks[i]);
  }
  return v;
}

std::string text(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += std::to_string(x) + " ";
  return s;
}

// The burst that begins nearest to t (s); NAN without any.
double nearestBurst(const std::vector<double>& bursts, double t) {
  double best = NAN;
  for (double b : bursts)
    if (std::isnan(best) || std::fabs(b - t) < std::fabs(best - t)) best = b;
  return best;
}

// The bursts of a kind's sound after its hole keep the distance the last one
// before the hole has to `at` (the output time of a content time, in µs), to
// within 0.03 s: a hole closed up would bring them seconds early. Where
// `at` is the pictures' (`pictures`), that distance is itself small (the
// sound codec's priming, which an AVI or SWF cannot start before zero). A
// sound that begins with its hole has no burst before it: the first after
// it is that small distance from `at` (the output's start for a sound
// without pictures), and the rest keep it.
void expectHoleKept(const SourceKind& k, const std::vector<double>& bursts, const std::function<double(int64_t)>& at,
                    bool pictures) {
  const std::vector<int64_t> expected = ExpectedBursts(k);
  const int64_t holeEnd = k.silent.start + k.silent.length;
  int64_t before = -1;
  for (int64_t e : expected)
    if (e < k.silent.start) before = e;
  const bool leading = before < 0;
  if (leading)
    for (int64_t e : expected)
      if (e >= holeEnd) {
        before = e;
        break;
      }
  ASSERT_GE(before, 0);
  const double b0 = nearestBurst(bursts, at(before));
  ASSERT_FALSE(std::isnan(b0)) << "no sound";
  if (pictures || leading) {
    EXPECT_NEAR(b0, at(before), 0.1) << "the burst at content " << before / 1e6 << " s";
  }
  const double distance = b0 - at(before);
  int after = 0;
  for (int64_t e : expected) {
    if (e < holeEnd || (leading && e == before)) continue;
    const double want = at(e) + distance;
    EXPECT_NEAR(nearestBurst(bursts, want), want, 0.03) << "the burst at content " << e / 1e6 << " s, after the hole";
    ++after;
  }
  EXPECT_GE(after, 1);
}

// Where a conversion is known to come out wrong for a kind, and how; the
// case says so instead of failing until the engine is mended. An empty row
// stands for every row.
struct KnownFault {
  const char* kind;  // SourceKind::name
  const char* row;   // conversion::Row::name, or ""
  const char* fault;
};
const std::vector<KnownFault> kKnownFaults = {};

using Case = std::tuple<size_t, const conversion::Row*>;

class LineRows : public ::testing::TestWithParam<Case> {};

TEST_P(LineRows, ConvertsWhatPlayingThroughShows) {
  const SourceKind& k = Kinds()[std::get<0>(GetParam())];
  const conversion::Row& row = *std::get<1>(GetParam());
  SCOPED_TRACE(testing::Message() << k.name << " as " << row.name);
  for (const KnownFault& f : kKnownFaults)
    if (k.name == std::string(f.kind) && (!*f.row || std::string(f.row) == row.name)) GTEST_SKIP() << f.fault;
  const QString source = k.make(true);
  ASSERT_FALSE(source.isEmpty());
  const std::vector<int64_t> times = k.pictures();
  const std::vector<int> clocks = PictureClocks(k);
  const double length = LineLength(k) / 1e6;

  ConversionJob job(source);
  ASSERT_TRUE(job.start(QString::fromLatin1(row.name), pipetest::ScratchPath("out/")))
      << job.failure().toStdString();
  // Polled here rather than by the job's timer: a run of these small sources
  // takes less than the timer's period.
  ASSERT_TRUE(liststest::waitFor(
      [&] {
        job.poll();
        if (job.state() == ConversionState::Converting) QThread::msleep(5);
        return job.state() != ConversionState::Converting;
      },
      240000));
  ASSERT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();
  const QString out = job.finalPath();

  // A hole in the source's sound is kept: the output's sound lasts over it
  // (as silence where the output cannot leave a gap in its sound's times).
  const bool sound = k.silent.length > 0 || row.videoCodec == conversion::kNoVideo;
  const SoundFacts heard = sound ? soundFacts(out) : SoundFacts{};
  const std::vector<double> bursts = k.silent.length > 0 ? BurstStarts(out, heard.start) : std::vector<double>{};
  if (k.silent.length > 0) {
    EXPECT_GE(heard.reach(), ExpectedBursts(k).back() / 1e6);
  }
  if (row.videoCodec == conversion::kNoVideo) {
    // All the line's sound, and no more than the source holds: each joined
    // piece's sound may run on a little past its pictures.
    EXPECT_GE(heard.seconds(), length - 0.1);
    EXPECT_LE(heard.seconds(), std::max(length, sourceSoundHeld(source)) + 0.1);
    // Without pictures, the bursts after the hole keep their content
    // distance to those before it, or where the sound begins with the hole,
    // to the output's start.
    if (k.silent.length > 0 && !bursts.empty()) {
      const double shift =
          k.silent.start == 0 ? heard.fileStart : bursts.front() - ExpectedBursts(k).front() / 1e6;
      expectHoleKept(k, bursts, [&](int64_t content) { return content / 1e6 + shift; }, false);
    }
    return;
  }
  double firstPicture = 0;
  const std::vector<Picture> pictures = outputPictures(out, &firstPicture);
  ASSERT_GE(pictures.size(), 2u);
  std::vector<int> kept;
  std::string shown;
  for (const Picture& p : pictures) {
    kept.push_back(p.clock);
    shown += std::to_string(p.clock) + "@" + std::to_string(p.time) + " ";
  }
  SCOPED_TRACE("kept " + shown);
  // The output's picture period: its shortest step.
  double period = 1;
  for (size_t i = 1; i < pictures.size(); ++i)
    if (pictures[i].time > pictures[i - 1].time) period = std::min(period, pictures[i].time - pictures[i - 1].time);
  const double frame = k.frame / 1e6;

  EXPECT_EQ(pictures.front().clock, clocks.front());
  EXPECT_EQ(pictures.back().clock, clocks.back());
  // The last picture lasts one period of the output.
  EXPECT_NEAR(pictures.back().time + period, length, 2 * std::max(period, frame) + 0.001);
  // Noise under a small bit rate can blur a clock: a few pictures may have
  // none, and the ones compared are the last readable ones.
  EXPECT_LE(std::count(kept.begin(), kept.end(), -1), std::ptrdiff_t(kept.size() / 20));
  // At a few times, the picture on screen is one the line shows within a
  // period of the output (and of the source) of that time.
  std::vector<double> at{length / 4, length / 2, length * 3 / 4};
  for (int64_t t : k.seeks) at.push_back(t / 1e6);
  for (double t : at) {
    if (t >= pictures.back().time) continue;
    size_t i = 0;
    while (i + 1 < pictures.size() && pictures[i + 1].time <= t) ++i;
    while (i > 0 && pictures[i].clock < 0) --i;
    const std::vector<int> near = clocksOnScreen(times, clocks, t - period - frame, t + period);
    EXPECT_NE(std::find(near.begin(), near.end(), pictures[i].clock), near.end())
        << "at " << t << " s the output shows " << pictures[i].clock << ", the line one of " << text(near);
  }
  // The bursts after a hole begin with their pictures as those before it
  // do: at the output's time of their content time (the first picture that
  // shows it, or the last before it plus the rest).
  if (k.silent.length > 0) {
    expectHoleKept(k, bursts, [&](int64_t content) {
      const int want = ClockOf(content);
      const Picture* at = nullptr;
      for (const Picture& p : pictures)
        if (p.clock >= 0 && p.clock <= want && (!at || p.clock > at->clock)) at = &p;
      return at ? firstPicture + at->time + (want - at->clock) / 100.0 : NAN;
    }, true);
  }
}

// Joined MP4 files, also where only a later file has sound: a list row shows
// the length the media information reads, which the player and the
// converter read too (JoinedMp4Files.EveryInterfaceReadsOneLength).
TEST(JoinedMp4Row, TheRowShowsTheLineLength) {
  const struct {
    const char* name;
    QString file;
    double seconds;  // the pictures' end
  } cases[] = {{"three files with sound", JoinedMp4Files(true), 4},
               {"sound only in the middle file", JoinedMp4SoundOnlyInTheMiddle(true), 6},
               {"the middle file without sound", JoinedMp4SoundAroundASilentFile(true), 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.isEmpty());
    std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
    ASSERT_EQ(Info_Open(info.get(), c.file.toStdString().c_str()), 1u);
    const MediaFacts facts = readMediaFacts(c.file, kInfoEveryStream, false);
    EXPECT_EQ(facts.info.duration, Info_GetDuration(info.get()));
    EXPECT_NEAR(facts.info.duration / 1e6, c.seconds, 0.05);
    EXPECT_EQ(durationText(facts.info.duration), QString("00:%1").arg(int(c.seconds), 2, 10, QChar('0')));
  }
}

std::vector<Case> cases() {
  std::vector<Case> v;
  // A long kind is there for what opening and seeking find in it, which the
  // line table holds it to; through every row it would only cost time.
  constexpr int64_t kLongest = 30000000;
  for (size_t k = 0; k < Kinds().size(); ++k) {
    if (LineLength(Kinds()[k]) > kLongest) continue;
    for (const conversion::Row& row : conversion::rows()) v.emplace_back(k, &row);
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Table, LineRows, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "kind" + std::to_string(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param)->name;
                         });

}  // namespace
