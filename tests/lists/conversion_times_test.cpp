// Sources with awkward times, converted to every video row of the table the
// way the program does it: pieces joined so that their times restart, a
// pause of ten seconds, a very fine time scale, both together, 1 and 240
// pictures a second. Each conversion must be reported whole, decode without
// an error, last as long as ffmpeg's own conversion of the same file, and
// keep every picture that ffmpeg's conversion keeps when it places each
// picture at its own time (-vsync vfr: no repeats, one picture per tick of
// the output's rate).
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "Download/downloaded/conversionjob.h"
#include "lists_support.h"

namespace {

struct Source {
  const char* name;
  const char* file;  // name of the made file; its extension picks the container
};

const Source kSources[] = {
    {"joined", "joined.ts"},    {"gap", "gap.mp4"},     {"finescale", "finescale.mp4"},
    {"gapfine", "gapfine.mp4"}, {"fps1", "fps1.mp4"},   {"fps240", "fps240.mp4"},
};

struct Row {
  const char* id;         // the table's identifier
  const char* extension;  // of the converted file
  // ffmpeg's own conversion to the same codec and container, pictures only
  // (-vsync vfr is added)
  const char* reference;
};

const Row kRows[] = {
    {"mp4", "mp4", "-c:v mpeg4 -f mp4"},
    {"mkv", "mkv", "-c:v libx264 -f matroska"},
    {"ts", "ts", "-c:v libx264 -f mpegts"},
    {"avi", "avi", "-c:v libxvid -f avi"},
    {"webm", "webm", "-c:v libvpx -f webm"},
    {"mov", "mov", "-c:v libx264 -f ipod"},
    {"3gp", "3gp", "-c:v h263 -s 176x144 -f 3gp"},
    {"flv", "flv", "-c:v flv1 -f flv"},
    {"dvd", "mpg", "-c:v mpeg2video -f dvd"},
};

struct Case {
  Source source;
  Row row;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.source.name << "_to_" << c.row.id; }

int ffmpeg(const QStringList& args, QByteArray* err = nullptr) {
  return testsupport::runProgram("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-y"} + args, nullptr, err);
}

const QString kPicture = "testsrc2=size=160x120:rate=%1:duration=%2";
const QStringList kH264 = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
// Pictures 50 and on ten seconds later: 100 pictures over 14 s.
const QStringList kGap = {"-vf", "setpts='PTS+if(gte(N,50),10/TB,0)'", "-bf", "0", "-vsync", "vfr"};
const QStringList kFineScale = {"-video_track_timescale", "1533330064"};

bool makeSource(const QString& dir, const Source& s) {
  const QString path = dir + "/" + s.file;
  const QString name = s.name;
  const QStringList quiet = {"-loglevel", "error"};
  if (name == "joined") {
    // Three pieces with sound, joined byte after byte: each restarts the times.
    const QString piece = dir + "/piece.ts";
    if (ffmpeg(quiet + QStringList{"-f", "lavfi", "-i", kPicture.arg(25).arg(3), "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=3"} +
               kH264 + QStringList{"-c:a", "aac", "-f", "mpegts", piece}) != 0)
      return false;
    QFile in(piece);
    QFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = in.readAll();
    for (int i = 0; i < 3; ++i)
      if (out.write(bytes) != bytes.size()) return false;
    return true;
  }
  QStringList args = quiet;
  if (name == "gap" || name == "gapfine") args << "-f" << "lavfi" << "-i" << kPicture.arg(25).arg(4);
  if (name == "finescale") args << "-f" << "lavfi" << "-i" << kPicture.arg(25).arg(2);
  if (name == "fps1") args << "-f" << "lavfi" << "-i" << kPicture.arg(1).arg(4);
  if (name == "fps240") args << "-f" << "lavfi" << "-i" << kPicture.arg(240).arg(1);
  if (name == "gap" || name == "gapfine") args << kGap;
  args << kH264;
  if (name == "finescale" || name == "gapfine") args << kFineScale;
  return ffmpeg(args << path) == 0;
}

// The decoded pictures of a file's video, counted twice: all of them, and
// the distinct ones (a picture repeated to keep a constant rate counts once),
// and the length they cover as ffmpeg times them (a container's own
// duration is an estimate that MPEG-PS bases on the last time it finds).
struct Pictures {
  int all = 0;
  int distinct = 0;
  double seconds = 0;
};

Pictures countPictures(const QString& path) {
  QByteArray out;
  Pictures p;
  if (testsupport::runProgram("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-an", "-f", "framemd5", "-"},
                              &out) != 0)
    return p;
  QByteArray last;
  double tick = 0;
  long long first = 0, end = 0;
  for (const QByteArray& line : out.split('\n')) {
    if (line.startsWith("#tb 0:")) {
      const QList<QByteArray> r = line.mid(6).trimmed().split('/');
      if (r.size() == 2 && r[1].toDouble() > 0) tick = r[0].toDouble() / r[1].toDouble();
    }
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() < 6) continue;
    const long long pts = fields[2].trimmed().toLongLong(), duration = fields[3].trimmed().toLongLong();
    if (p.all == 0) first = pts;
    end = std::max(end, pts + duration);
    const QByteArray hash = fields.last().trimmed();
    ++p.all;
    if (hash != last) ++p.distinct;
    last = hash;
  }
  p.seconds = static_cast<double>(end - first) * tick;
  return p;
}

class ConversionTimes : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionTimes, KeepsEveryPictureAndTheLength) {
  const Case& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(makeSource(dir.path(), c.source));
  const QString source = dir.path() + "/" + c.source.file;

  ConversionJob job(source);
  ASSERT_TRUE(job.start(c.row.id, dir.path() + "/out")) << job.failure().toStdString();
  ASSERT_TRUE(liststest::waitFor([&] { return job.state() != ConversionState::Converting; }, 240000));
  // Converter_Stop said the file is whole.
  ASSERT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();
  const QString converted = job.finalPath();
  ASSERT_TRUE(QFileInfo(converted).fileName().endsWith(QString(".") + c.row.extension));

  QByteArray errors;
  EXPECT_EQ(ffmpeg({"-v", "error", "-i", converted, "-f", "null", "-"}, &errors), 0);
  EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();

  const QString reference = dir.path() + "/reference." + c.row.extension;
  ASSERT_EQ(ffmpeg(QStringList{"-loglevel", "error", "-i", source, "-an", "-vsync", "vfr"} +
                   QString(c.row.reference).split(' ') + QStringList{reference}),
            0);

  // Pictures repeated to hold a constant rate count once; the reference
  // repeats none. Rounding at the ends may cost a picture or two.
  const Pictures ours = countPictures(converted), theirs = countPictures(reference);
  ASSERT_GT(theirs.all, 0);
  EXPECT_NEAR(ours.seconds, theirs.seconds, std::max(0.5, theirs.seconds * 0.1)) << "seconds";
  const int play = std::max(2, theirs.all / 50);
  EXPECT_GE(ours.distinct, theirs.all - play) << "ours " << ours.all << " pictures, ffmpeg's " << theirs.all;
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Source& s : kSources)
    for (const Row& r : kRows) cases.push_back({s, r});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sources, ConversionTimes, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.source.name) + "_to_" + info.param.row.id;
                         });

}  // namespace
