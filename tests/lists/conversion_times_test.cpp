// Sources with awkward times, converted to every video row of the table the
// way the program does it: pieces joined so that their times restart, a
// pause of ten seconds, a very fine time scale, both together, 1 and 240
// pictures a second. Each conversion must be reported whole, decode without
// an error, last as long as ffmpeg's own conversion of the same file, and
// keep every picture that ffmpeg's conversion keeps when it places each
// picture at its own time (-vsync vfr: no repeats, one picture per tick of
// the output's rate).
//
// Sources whose pictures all fit the output's rate (pictures that wobble as
// phones record them, 29.97 a second with B pictures, H.264 in MPEG-TS and
// FLV with B pictures and a pause of 20 s in pictures and sound, the program's
// own "ts" conversion of a clip with such a pause) are held to more: every
// picture ffmpeg decodes from the source (-fps_mode passthrough) is kept,
// those of sources without a discontinuity each at its own time (a fixed-rate
// output within one of its ticks), and the sound lasts as long as the
// pictures, within 0.2 s.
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
#include <vector>

#include "Download/downloaded/conversionjob.h"
#include "lists_support.h"
#include "made_once.h"

namespace {

// Which of the source's pictures a conversion keeps.
enum class Every {
  kNo,           // not every one: the source has more than some outputs' rates hold
  kPicture,      // every one, on the line carried across the source's jumps
  kPictureTime   // every one, each at its own time
};

struct Source {
  const char* name;
  const char* file;  // name of the made file; its extension picks the container
  bool likeFfmpeg;   // as many pictures as ffmpeg's own conversion keeps, over as long
  Every every;
  bool sound;        // has sound, which must last as long as the pictures
  double seconds;    // the pictures' length once the jumps are carried over (0: not checked)
};

const Source kSources[] = {
    {"joined", "joined.ts", true, Every::kPicture, true, 9.0},
    {"gap", "gap.mp4", true, Every::kNo, false, 0},
    {"finescale", "finescale.mp4", true, Every::kNo, false, 0},
    {"gapfine", "gapfine.mp4", true, Every::kNo, false, 0},
    {"fps1", "fps1.mp4", true, Every::kNo, false, 0},
    {"fps240", "fps240.mp4", true, Every::kNo, false, 0},
    {"wobble", "wobble.mp4", false, Every::kPictureTime, true, 0},
    {"delayed", "delayed.mp4", false, Every::kPictureTime, true, 0},
    {"bframes2997", "bframes2997.mp4", false, Every::kPictureTime, true, 0},
    {"tspause", "tspause.ts", false, Every::kPicture, true, 4.0},
    {"flvpause", "flvpause.flv", false, Every::kPicture, true, 4.0},
    {"ourtspause", "ourtspause.ts", false, Every::kPicture, true, 4.0},
};

struct Row {
  const char* id;         // the table's identifier
  const char* extension;  // of the converted file
  // ffmpeg's own conversion to the same codec and container, pictures only
  // (-vsync vfr is added)
  const char* reference;
  // The output counts in pictures (AVI) or its codec has a fixed list of
  // rates (MPEG-2): a picture lands on a tick of the rate, not at its own time.
  bool fixedRate;
};

const Row kRows[] = {
    {"mp4", "mp4", "-c:v mpeg4 -f mp4", false},
    {"mkv", "mkv", "-c:v libx264 -f matroska", false},
    {"ts", "ts", "-c:v libx264 -f mpegts", false},
    {"avi", "avi", "-c:v libxvid -f avi", true},
    {"webm", "webm", "-c:v libvpx -f webm", false},
    {"mov", "mov", "-c:v libx264 -f ipod", false},
    {"3gp", "3gp", "-c:v h263 -s 176x144 -f 3gp", false},
    {"flv", "flv", "-c:v flv1 -f flv", false},
    {"dvd", "mpg", "-c:v mpeg2video -f dvd", true},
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
const QString kTone = "sine=frequency=440:sample_rate=44100:duration=%1";
// Each picture's own time kept to a tenth of a millisecond by ffmpeg's encoder.
const QStringList kOwnTimes = {"-fps_mode", "passthrough", "-enc_time_base:v", "1/90000"};
// Pictures from 2 s on (50 of 100) and the sound with them 20 s later.
const QStringList kPause20 = {"-vf", "setpts='PTS+if(gte(N,50),20/TB,0)'", "-af", "asetpts='PTS+if(gte(T,2),20/TB,0)'",
                              "-fps_mode", "passthrough", "-bf", "3"};

bool makeSource(const QString& dir, const Source& s);

// Runs ffmpeg to make the file its arguments end with, once for all the
// cases that share the source.
bool made(const QStringList& args) { return testsupport::ffmpegOnce(args.last(), args.mid(0, args.size() - 1)); }

// A clip with a pause of 20 s and B pictures, converted by the program to
// its own "ts" row.
bool makeOurTsPause(const QString& dir, const QString& path) {
  const QString clip = dir + "/pause20.mp4";
  if (!made(QStringList{"-loglevel", "error", "-f", "lavfi", "-i", kPicture.arg(25).arg(4), "-f", "lavfi", "-i",
                        kTone.arg(4)} +
            kPause20 + kH264 + QStringList{"-c:a", "aac", clip}))
    return false;
  ConversionJob job(clip);
  if (!job.start("ts", dir + "/ourts")) return false;
  if (!liststest::waitForJob(job)) return false;
  if (job.state() != ConversionState::Done) return false;
  return QFile::rename(job.finalPath(), path);
}

bool makeSource(const QString& dir, const Source& s) {
  const QString path = dir + "/" + s.file;
  const QString name = s.name;
  const QStringList quiet = {"-loglevel", "error"};
  if (name == "ourtspause") return makeOurTsPause(dir, path);
  if (name == "wobble" || name == "delayed") {
    // 30 pictures a second as phones record them: each moved by a sine of
    // 12 ms, or late by up to 25 ms at random.
    // (Six seconds of the sine average 29.89 a second, under the rate of its pictures.)
    const QString move = name == "wobble" ? "0.012*sin(N)" : "0.025*random(0)";
    const int seconds = name == "wobble" ? 6 : 4;
    return made(quiet + QStringList{"-f", "lavfi", "-i", kPicture.arg(30).arg(seconds), "-f", "lavfi", "-i",
                                      kTone.arg(seconds),
                                      "-vf", "settb=1/90000,setpts='PTS+" + move + "/TB'"} +
                  kOwnTimes + kH264 + QStringList{"-c:a", "aac", path});
  }
  if (name == "bframes2997")
    return made(quiet + QStringList{"-f", "lavfi", "-i", kPicture.arg("30000/1001").arg(3), "-f", "lavfi", "-i",
                                      kTone.arg(3)} +
                  kH264 + QStringList{"-bf", "3", "-c:a", "aac", path});
  if (name == "tspause" || name == "flvpause")
    return made(quiet + QStringList{"-f", "lavfi", "-i", kPicture.arg(25).arg(4), "-f", "lavfi", "-i", kTone.arg(4)} +
                  kPause20 + kH264 + QStringList{"-c:a", "aac", path});
  if (name == "joined") {
    // Three pieces with sound, joined byte after byte: each restarts the times.
    const QString piece = dir + "/piece.ts";
    if (!made(quiet + QStringList{"-f", "lavfi", "-i", kPicture.arg(25).arg(3), "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=3"} +
               kH264 + QStringList{"-c:a", "aac", "-f", "mpegts", piece}))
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
  return made(args << path);
}

// The decoded frames of a file's video (or sound), counted twice: all of
// them, and the distinct ones (a picture repeated to keep a constant rate
// counts once), the time of each distinct one after the first (s), and the
// length they cover as ffmpeg times them (a container's own duration is an
// estimate that MPEG-PS bases on the last time it finds).
struct Pictures {
  int all = 0;
  int distinct = 0;
  double seconds = 0;
  std::vector<double> times;
};

Pictures countPictures(const QString& path, bool sound = false, bool passthrough = false) {
  QByteArray out;
  Pictures p;
  QStringList args = {"-nostdin", "-v", "error", "-i", path, sound ? "-vn" : "-an"};
  // Passed through, each frame at its time in the file (framemd5 would
  // otherwise round the times to the stream's average rate).
  if (passthrough) args << "-fps_mode" << "passthrough" << "-enc_time_base:v" << "-1";
  if (testsupport::runProgram("ffmpeg", args + QStringList{"-f", "framemd5", "-"}, &out) != 0) return p;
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
    if (hash != last || sound) {
      ++p.distinct;
      p.times.push_back(static_cast<double>(pts - first) * tick);
    }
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
  ASSERT_TRUE(liststest::waitForJob(job));
  // Converter_Stop said the file is whole.
  ASSERT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();
  const QString converted = job.finalPath();
  ASSERT_TRUE(QFileInfo(converted).fileName().endsWith(QString(".") + c.row.extension));

  QByteArray errors;
  // Pictures at their own irregular times: decoded as they are (ffmpeg
  // would otherwise put them on ticks of the stated rate and complain of
  // two on one tick, a fault of that timing and not of the file).
  const QStringList asTheyAre = c.source.likeFfmpeg ? QStringList()
                                                    : QStringList{"-fps_mode", "passthrough", "-enc_time_base:v", "-1"};
  EXPECT_EQ(ffmpeg(QStringList{"-v", "error", "-i", converted} + asTheyAre + QStringList{"-f", "null", "-"}, &errors),
            0);
  EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();

  if (c.source.sound) {
    // The sound lasts as long as the pictures.
    const Pictures pictures = countPictures(converted), sound = countPictures(converted, true);
    ASSERT_GT(sound.all, 0);
    EXPECT_NEAR(sound.seconds, pictures.seconds, 0.2) << "sound against pictures";
  }
  if (c.source.every != Every::kNo) {
    // Every picture the source shows is kept, in order.
    const Pictures ours = countPictures(converted, false, true), theirs = countPictures(source, false, true);
    ASSERT_GT(theirs.all, 0);
    EXPECT_EQ(ours.distinct, theirs.all) << "ours " << ours.all << " pictures";
    // A pause of over ten seconds is closed up, pieces whose times restart follow each other.
    if (c.source.seconds > 0) {
      EXPECT_NEAR(ours.seconds, c.source.seconds, 0.25) << "pictures' length";
    }
    if (c.source.every == Every::kPictureTime && ours.distinct == theirs.all) {
      // Each at its own time: to the millisecond clock of the output, or
      // within a tick of a fixed rate (the source's, 30 a second); in AVI
      // with sound too, where the sound's priming must not put the
      // pictures after the first one a tick late.
      const double tick = 1.0 / 29.97;
      const double within = !c.row.fixedRate ? 0.0021 : tick + 0.001;
      int moved = 0;
      for (size_t i = 0; i < theirs.times.size(); ++i)
        if (std::fabs(ours.times[i] - theirs.times[i]) > within) ++moved;
      EXPECT_EQ(moved, 0) << "pictures away from their own time";
    }
  }
  if (!c.source.likeFfmpeg) return;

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
