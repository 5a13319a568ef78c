// The table's rows keep picture and sound together where the container has
// little to say about time: SWF places a picture by the number of frames
// before it and takes three sample rates only; ASF writes the file's length
// into its header. Sources are made by ffmpeg; the results are read back
// with ffprobe.
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "Download/downloaded/conversionjob.h"
#include "lists_support.h"

namespace {

// First and last time of each stream kind, from the packets ffprobe reads.
struct Span {
  double first = NAN;
  double second = NAN;  // the next packet's time
  double end = NAN;     // last packet's time plus its duration
  int packets = 0;
};

std::map<QString, Span> PacketSpans(const QString& path) {
  std::map<QString, Span> spans;
  const QJsonObject probe = testsupport::ffprobe(path, {"-show_packets"});
  std::map<int, QString> kinds;
  for (const QJsonValue& v : probe.value("streams").toArray()) {
    const QJsonObject s = v.toObject();
    kinds[s.value("index").toInt()] = s.value("codec_type").toString();
  }
  for (const QJsonValue& v : probe.value("packets").toArray()) {
    const QJsonObject p = v.toObject();
    const QString kind = kinds[p.value("stream_index").toInt()];
    const QString pts = p.value("pts_time").toString();
    const double t = pts.isEmpty() ? p.value("dts_time").toString().toDouble() : pts.toDouble();
    const double d = p.value("duration_time").toString().toDouble();
    Span& s = spans[kind];
    if (std::isnan(s.first) || t < s.first) {
      s.second = s.first;
      s.first = t;
    } else if (std::isnan(s.second) || t < s.second) {
      s.second = t;
    }
    s.end = std::isnan(s.end) ? t + d : std::max(s.end, t + d);
    ++s.packets;
  }
  return spans;
}

bool Ffmpeg(const QStringList& args) {
  return testsupport::runProgram("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args) ==
         0;
}

// Converts through the program's conversion job; the converted file's path,
// empty when the run did not finish whole.
QString ConvertRow(const QString& source, const QString& row, const QString& folder, QString* failure) {
  ConversionJob job(source);
  QString result;
  QObject::connect(&job, &ConversionJob::converted, [&](const QString& p) { result = p; });
  if (!job.start(row, folder)) {
    *failure = job.failure();
    return {};
  }
  if (!liststest::waitForJob(job)) {
    *failure = "the run did not end";
    return {};
  }
  *failure = job.failure();
  return job.state() == ConversionState::Done ? result : QString();
}

class ConversionSync : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path(const QString& name) const { return dir.path() + "/" + name; }
  QTemporaryDir dir;
};

// Sound at 48 kHz, the rate of most video files, is taken to 44.1 kHz for
// SWF, and picture and sound start and end together.
TEST_F(ConversionSync, SwfTakesSoundAt48kHz) {
  const QString source = path("tone48k.mp4");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "veryfast",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", source}));
  QString failure;
  const QString out = ConvertRow(source, "swf", path("out"), &failure);
  ASSERT_FALSE(out.isEmpty()) << failure.toStdString();

  const QJsonObject audio = testsupport::probeFirstStream(out, "audio");
  EXPECT_EQ(audio.value("codec_name").toString(), "mp3");
  EXPECT_EQ(audio.value("sample_rate").toString(), "44100");
  const auto spans = PacketSpans(out);
  ASSERT_EQ(spans.count("video"), 1u);
  ASSERT_EQ(spans.count("audio"), 1u);
  const Span& video = spans.at("video");
  const Span& sound = spans.at("audio");
  EXPECT_NEAR(video.first, 0.0, 0.1);
  EXPECT_NEAR(sound.first, 0.0, 0.1);
  EXPECT_NEAR(video.end, 2.0, 0.1);
  EXPECT_NEAR(sound.end, video.end, 0.2);
}

// A picture that starts two seconds after its sound keeps its place: in SWF
// by the frames before it. ASF gives every stream the header's length from
// its own first packet, so there the first picture is shown from the sound's
// start and the file reads as long as it is; the pictures after it keep
// their places.
TEST_F(ConversionSync, APictureThatStartsLateKeepsItsPlace) {
  const QString source = path("late_picture.mkv");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-itsoffset", "2", "-f",
                      "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=2", "-map", "0:a", "-map", "1:v",
                      "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", source}));
  const auto sourceSpans = PacketSpans(source);
  ASSERT_EQ(sourceSpans.count("video"), 1u);
  const double offset = sourceSpans.at("video").first - sourceSpans.at("audio").first;
  ASSERT_NEAR(offset, 2.0, 0.05) << "the source itself";
  const double tick = 1.0 / 25;

  const struct {
    const char* row;
    bool firstPictureInPlace;
  } rows[] = {{"swf", true}, {"flv", true}, {"wmv", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    QString failure;
    const QString out = ConvertRow(source, r.row, path(QString("out_") + r.row), &failure);
    ASSERT_FALSE(out.isEmpty()) << failure.toStdString();
    const auto spans = PacketSpans(out);
    ASSERT_EQ(spans.count("video"), 1u);
    ASSERT_EQ(spans.count("audio"), 1u);
    const Span& video = spans.at("video");
    const Span& sound = spans.at("audio");
    if (r.firstPictureInPlace) {
      EXPECT_NEAR(video.first - sound.first, offset, 0.1) << "picture " << video.first << " s, sound " << sound.first;
    } else {
      EXPECT_NEAR(video.first, sound.first, 0.1);
    }
    EXPECT_NEAR(video.second - sound.first, offset + tick, 0.1) << "the second picture";
    EXPECT_NEAR(video.end - sound.first, 4.0, 0.15);
    EXPECT_NEAR(sound.end - sound.first, 4.0, 0.15);
    // The length the header gives is the streams' (SWF's counts frames only).
    const QString duration = testsupport::ffprobe(out).value("format").toObject().value("duration").toString();
    if (!duration.isEmpty()) {
      EXPECT_NEAR(duration.toDouble(), std::max(video.end, sound.end) - std::min(video.first, sound.first), 0.2);
    }
  }
}

}  // namespace

namespace {

// Sound that lasts past the last picture is kept to its end. SWF plays its
// sound only with its frames, so there frames without a picture carry it.
TEST_F(ConversionSync, SoundThatOutlastsThePicturesIsKeptToItsEnd) {
  const QString source = path("long_sound.mp4");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=3", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=44100:duration=5", "-c:v", "libx264", "-preset", "veryfast",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", source}));
  for (const char* row : {"swf", "flv"}) {
    SCOPED_TRACE(row);
    QString failure;
    const QString out = ConvertRow(source, row, path(QString("out_") + row), &failure);
    ASSERT_FALSE(out.isEmpty()) << failure.toStdString();
    const auto spans = PacketSpans(out);
    ASSERT_EQ(spans.count("audio"), 1u);
    EXPECT_NEAR(spans.at("audio").end, 5.0, 0.15);
    // Every picture is still there, the last one at its own time.
    const QJsonObject video = testsupport::ffprobe(out, {"-count_frames", "-select_streams", "v:0", "-show_streams"})
                                  .value("streams")
                                  .toArray()
                                  .at(0)
                                  .toObject();
    EXPECT_EQ(video.value("nb_read_frames").toString().toInt(), 75);
  }
}

}  // namespace
