// Every row of the output-format table converts a real clip through the
// engine; ffprobe confirms the container, the codecs and the file name.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Download/downloaded/conversionjob.h"
#include "Download/downloaded/mediafileinfo.h"
#include "lists_support.h"

namespace {

// Converts a small generated clip once for each row of a table and compares the written file with
// what that row expects of its container, codecs, extension and displayed format. The rows serve
// twice: as the parameters of the conversion test, and as the list that a second test holds
// against the program's own identifiers, so a format can't be added there without being tested
// here.
struct Expected {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* id;
  const char* formatName;  // ffprobe's format_name
  const char* video;       // ffprobe's codec_name, or null for no video stream
  // Unlike video this can't be null: the test compares it for every row and expects packets of
  // sound.
  const char* audio;
  // Written without the dot, and not always the same as id: "havi" gives avi, "vcd" gives mpg.
  const char* extension;
  // What the lists show as the file's format: the container family's name,
  // the 3GPP files told apart from the rest of theirs.
  const char* shown;
};

// ffprobe's names for what the table asks.
const Expected kRows[] = {
    {"avi", "avi", "mpeg4", "mp3", "avi", "AVI"},
    {"havi", "avi", "h264", "ac3", "avi", "AVI"},
    {"asf", "asf", "msmpeg4v3", "wmav2", "asf", "WMV"},
    {"wmv", "asf", "wmv2", "wmav2", "wmv", "WMV"},
    {"flv", "flv", "flv1", "adpcm_swf", "flv", "FLV"},
    {"hlv", "flv", "h264", "aac", "flv", "FLV"},
    {"mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4", "aac", "mp4", "MP4"},
    {"mov", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", "mov", "MP4"},
    {"3gp", "mov,mp4,m4a,3gp,3g2,mj2", "h263", "amr_nb", "3gp", "3GP"},
    {"mkv", "matroska,webm", "h264", "aac", "mkv", "MKV"},
    {"webm", "matroska,webm", "vp8", "vorbis", "webm", "MKV"},
    {"vcd", "mpeg", "mpeg1video", "mp2", "mpg", "MPG"},
    {"dvd", "mpeg", "mpeg2video", "ac3", "mpg", "MPG"},
    {"mpg", "mpeg", "mpeg2video", "ac3", "mpg", "MPG"},
    {"ts", "mpegts", "h264", "aac", "ts", "TS"},
    {"wav", "wav", nullptr, "pcm_s16le", "wav", "WAV"},
    {"mp3", "mp3", nullptr, "mp3", "mp3", "MP3"},
    {"wma", "asf", nullptr, "wmav2", "wma", "WMA"},
    {"m4a", "mov,mp4,m4a,3gp,3g2,mj2", nullptr, "aac", "m4a", "M4A"},
    {"m4b", "mov,mp4,m4a,3gp,3g2,mj2", nullptr, "aac", "m4b", "M4A"},
    {"m4r", "mov,mp4,m4a,3gp,3g2,mj2", nullptr, "aac", "m4r", "M4A"},
    {"flac", "flac", nullptr, "flac", "flac", "FLAC"},
    {"ogg", "ogg", nullptr, "vorbis", "ogg", "OGG"},
    {"aac", "aac", nullptr, "aac", "aac", "AAC"},
    {"ac3", "ac3", nullptr, "ac3", "ac3", "AC3"},
    {"aiff", "aiff", nullptr, "pcm_s16be", "aiff", "AIFF"},
    {"m4v", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", "m4v", "MP4"},
    {"swf", "swf", "flv1", "mp3", "swf", "SWF"},
    {"f4v", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", "f4v", "MP4"},
    {"vob", "mpeg", "mpeg2video", "ac3", "vob", "MPG"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Expected; without it a failure would print the struct's raw bytes.
void PrintTo(const Expected& e, std::ostream* os) { *os << e.id; }

class ConversionMatrix : public ::testing::TestWithParam<Expected> {};

TEST_P(ConversionMatrix, ConvertsToTheTableRow) {
  const Expected& e = GetParam();
  QTemporaryDir dir;
  // The inner dots check that only the last suffix is replaced: my.clip.part2.mp4 becomes
  // my.clip.part2_corvane.avi, not my_corvane.avi.
  const QString source = dir.path() + "/my.clip.part2.mp4";
  ASSERT_TRUE(liststest::makeClip(source));
  const QString folder = dir.path() + "/out/";  // trailing '/' on purpose

  ConversionJob job(source);
  QStringList announced;
  // Connected before start() so that no announcement is missed; a list, so that a second
  // announcement fails the comparison below.
  QObject::connect(&job, &ConversionJob::converted, [&](const QString& p) { announced << p; });
  // Upper case selects the same row.
  ASSERT_TRUE(job.start(QString::fromLatin1(e.id).toUpper(), folder)) << job.failure().toStdString();
  ASSERT_TRUE(liststest::waitForJob(job));
  // A run that has ended may still have failed, so the state is checked apart from the wait.
  ASSERT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();

  // Compared as text, so the folder's trailing slash must not come out doubled.
  const QString expectedPath = dir.path() + "/out/my.clip.part2_corvane." + e.extension;
  ASSERT_EQ(announced, QStringList{expectedPath});
  EXPECT_EQ(job.finalPath(), expectedPath);
  EXPECT_FALSE(QFileInfo::exists(ConversionJob::partPathFor(expectedPath)));

  // The option makes ffprobe fill in nb_read_packets, a string in its JSON; if absent it converts
  // to 0 and fails the checks below.
  const QJsonObject probe = testsupport::ffprobe(expectedPath, {"-count_packets"});
  EXPECT_EQ(probe.value("format").toObject().value("format_name").toString(), QString(e.formatName));
  QJsonObject video, audio;
  for (const QJsonValue& v : probe.value("streams").toArray()) {
    const QJsonObject s = v.toObject();
    // An empty object means none found yet, so the first stream of each kind is kept.
    if (s.value("codec_type") == "video" && video.isEmpty()) video = s;
    if (s.value("codec_type") == "audio" && audio.isEmpty()) audio = s;
  }
  if (e.video) {
    EXPECT_EQ(video.value("codec_name").toString(), QString(e.video));
    // a second at 25 pictures a second
    EXPECT_GE(video.value("nb_read_packets").toString().toInt(), 20);
  } else {
    EXPECT_TRUE(video.isEmpty()) << video.value("codec_name").toString().toStdString();
  }
  EXPECT_EQ(audio.value("codec_name").toString(), QString(e.audio));
  EXPECT_GT(audio.value("nb_read_packets").toString().toInt(), 0);
  // The program's own reader is coarser than the table: webm reads as MKV, mov and f4v as MP4.
  EXPECT_EQ(readMediaFacts(expectedPath, 3, false).info.format, QString(e.shown));
  // SWF carries no duration of its own.
  const QString duration = probe.value("format").toObject().value("duration").toString();
  // A missing duration would convert to 0 and fail the bound.
  if (!duration.isEmpty()) {
    EXPECT_GT(duration.toDouble(), 0.8);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                           return std::string("row_") + info.param.id;
                         });

TEST(ConversionTable, EveryIdentifierIsCovered) {
  QStringList covered;
  for (const Expected& e : kRows) covered << e.id;
  // List equality is by position, so kRows must also keep the order of identifiers().
  EXPECT_EQ(conversion::identifiers(), covered);
}

}  // namespace
