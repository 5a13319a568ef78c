// The fixture set and the ffprobe oracle agree on what the files hold.
#include <QFileInfo>
#include <QObject>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "ffprobe_json.h"
#include "test_environment.h"

using namespace testsupport;

// Every codec name is compared as ffprobe spells it. An empty expected name means the file must
// have no stream of that kind.
TEST(MediaFixtures, ProbeSeesExpectedCodecs) {
  const struct {
    const char* file;
    const char* video;
    const char* audio;
  } cases[] = {
      {"clip.mp4", "h264", "aac"},        {"clip.mkv", "h264", "vorbis"},
      {"clip.avi", "mpeg4", "mp3"},       {"clip.flv", "flv1", "mp3"},
      {"clip.webm", "vp8", "vorbis"},     {"clip_2prog.ts", "mpeg2video", "mp2"},
      {"clip_rotate90.mov", "h264", "aac"}, {"tone.wav", "", "pcm_s16le"},
      {"tone.mp3", "", "mp3"},            {"tone.flac", "", "flac"},
      {"still.png", "png", ""},           {"framenum.mp4", "h264", ""},
  };
  for (const auto& c : cases) {
    // The expectations below do not stop the loop, so the trace is what ties a failure to its
    // file.
    SCOPED_TRACE(c.file);
    const QString path = fixturePath(c.file);
    // With no such stream the probe returns an empty object, whose codec_name reads as an empty
    // string and so matches "".
    EXPECT_EQ(probeFirstStream(path, "video").value("codec_name").toString(), QString(c.video));
    EXPECT_EQ(probeFirstStream(path, "audio").value("codec_name").toString(), QString(c.audio));
  }
}

TEST(MediaFixtures, TransportStreamHasTwoPrograms) {
  const QJsonObject probe = ffprobe(fixturePath("clip_2prog.ts"), {"-show_programs"});
  EXPECT_EQ(probe.value("programs").toArray().size(), 2);
  EXPECT_EQ(probe.value("streams").toArray().size(), 4);
}

TEST(MediaFixtures, BrokenFilesAreBroken) {
  EXPECT_EQ(QFileInfo(fixturePath("empty.mp4")).size(), 0);
  EXPECT_EQ(QFileInfo(fixturePath("random.bin")).size(), 65536);
  // The truncated file must yield no JSON object at all, while for random bytes an object without
  // streams is enough.
  EXPECT_TRUE(ffprobe(fixturePath("truncated.mp4")).isEmpty());
  EXPECT_TRUE(ffprobe(fixturePath("random.bin")).value("streams").toArray().isEmpty());
}

// A connection to a signal that does not exist must fail the test that made it.
namespace {
QObject* connectGuardSender() {
  // EXPECT_NONFATAL_FAILURE cannot use local variables of the test, so the object is reached
  // through a function and kept static.
  static QObject sender;
  return &sender;
}
}  // namespace

TEST(TestSupport, AMisspeltConnectionFailsTheTest) {
  // SIGNAL() is only text that Qt looks up at run time, so the misspelling compiles.
  EXPECT_NONFATAL_FAILURE(
      QObject::connect(connectGuardSender(), SIGNAL(noSuchSignal()), connectGuardSender(),
                       SLOT(deleteLater())),
      "Qt connection warning");
}
