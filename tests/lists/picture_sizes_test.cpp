// Sources of awkward picture sizes through every row of the output-format
// table that carries pictures: each converts with its pictures, at the
// nearest size the row's encoder takes, and its first picture is the
// source's as ffmpeg decodes it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "Download/downloaded/conversionjob.h"
#include "Download/downloaded/mediafileinfo.h"
#include "Download/format/conversiontable.h"
#include "lists_support.h"
#include "made_once.h"

namespace {

struct Size {
  int width, height;
  const char* codec;  // the source's: libx264 refuses odd sizes
  int sarX = 1, sarY = 1;  // the source's sample aspect
  // The least likeness (dB) of the first picture: the rows' fixed quantiser
  // keeps less of a picture whose pattern is this fine.
  double fine = 24;
};

// A height that is not a multiple of 4 (interlaced H.264 refused it),
// widths 2 and 4 over a multiple of 16, and an odd size. A small odd
// width and a height 2 over a multiple of 4, with square and with wide
// pixels: the sizes the encoders move, by so much of the small picture that
// a shape kept from the size asked instead of the size given shows.
const Size kSizes[] = {
    {400, 170, "libx264"}, {370, 534, "libx264"}, {388, 300, "libx264"},
    {401, 171, "mpeg4"},   {99, 62, "mpeg4", 1, 1, 19}, {99, 62, "mpeg4", 16, 11, 19},
};

// The process's scratch folder, kept until it ends.
const QString& scratch() {
  static QTemporaryDir dir;
  static const QString path = dir.path();
  return path;
}

// Three pictures of the size and their sound, made once per process.
QString source(const Size& s) {
  static std::map<std::tuple<int, int, int, int>, QString> made;
  QString& path = made[{s.width, s.height, s.sarX, s.sarY}];
  if (!path.isEmpty()) return path;
  const QString name =
      scratch() + QString("/src%1x%2_%3_%4.mkv").arg(s.width).arg(s.height).arg(s.sarX).arg(s.sarY);
  // testsrc2 rounds odd sizes down: the scale gives the size asked.
  if (testsupport::ffmpegOnce(
          name, {"-f", "lavfi", "-i",
                     QString("testsrc2=size=%1x%2:rate=25:duration=0.12").arg(s.width + 1).arg(s.height + 1), "-f",
                     "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.12", "-vf",
                     QString("scale=%1:%2,setsar=%3/%4").arg(s.width).arg(s.height).arg(s.sarX).arg(s.sarY), "-ac", "2", "-c:v", s.codec, "-q:v", "2",
                     "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}))
    path = name;
  return path;
}

// ffmpeg's first picture of a file as BGRA, scaled to width x height.
QByteArray firstPicture(const QString& path, int width, int height) {
  QByteArray out;
  testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-frames:v", "1",
                                     "-vf", QString("scale=%1:%2:flags=bicubic").arg(width).arg(height), "-f",
                                     "rawvideo", "-pix_fmt", "bgra", "-"},
                          &out);
  return out;
}

// The same for a source, made once per size.
// The source's first picture at an output's size, made once for every row.
QByteArray sourcePicture(const QString& path, int width, int height) {
  const QString raw = path + QString(".%1x%2.bgra").arg(width).arg(height);
  QFile file(raw);
  if (!testsupport::ffmpegOnce(raw, {"-i", path, "-frames:v", "1", "-vf",
                                     QString("scale=%1:%2:flags=bicubic").arg(width).arg(height), "-f", "rawvideo",
                                     "-pix_fmt", "bgra"}) ||
      !file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

// The display aspect (width over height as shown) of a probed video stream;
// a stream that gives no sample aspect has square pixels.
double displayAspect(const QJsonObject& video) {
  const QStringList sar = video.value("sample_aspect_ratio").toString().split(':');
  double x = 1, y = 1;
  if (sar.size() == 2 && sar[0].toInt() > 0 && sar[1].toInt() > 0) {
    x = sar[0].toDouble();
    y = sar[1].toDouble();
  }
  return video.value("width").toInt() * x / (video.value("height").toInt() * y);
}

// Peak signal to noise over the colour bytes, in dB.
double psnr(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size() || a.isEmpty()) return 0;
  double sum = 0;
  int64_t n = 0;
  for (int i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
    sum += d * d;
    ++n;
  }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

class PictureSizes : public ::testing::TestWithParam<const conversion::Row*> {};

TEST_P(PictureSizes, EverySizeConvertsWithItsPictures) {
  const conversion::Row& row = *GetParam();
  for (const Size& s : kSizes) {
    SCOPED_TRACE(testing::Message() << row.name << " from " << s.width << "x" << s.height << " sar " << s.sarX << ":"
                                    << s.sarY);
    const QString from = source(s);
    ASSERT_FALSE(from.isEmpty());

    ConversionJob job(from);
    ASSERT_TRUE(job.start(QString::fromLatin1(row.name), scratch() + "/out/")) << job.failure().toStdString();
    ASSERT_TRUE(liststest::waitForJob(job));
    ASSERT_EQ(job.state(), ConversionState::Done) << job.failure().toStdString();

    // What the Converted list shows: the output has pictures, of the
    // source's size or the nearest one the encoder takes (H.263 has its one).
    const MediaFacts facts = readMediaFacts(job.finalPath(), kInfoVideoAndAudio, false);
    const QJsonObject video = testsupport::probeFirstStream(job.finalPath(), "video");
    ASSERT_FALSE(video.isEmpty()) << "sound only: " << facts.info.format.toStdString() << " "
                                  << resolutionText(facts.info.width, facts.info.height).toStdString();
    const int w = video.value("width").toInt(), h = video.value("height").toInt();
    EXPECT_EQ(facts.info.width, w);
    EXPECT_EQ(facts.info.height, h);
    if (row.videoCodec == AV_CODEC_ID_H263) {
      EXPECT_EQ(resolutionText(w, h), "176*144");
    } else {
      EXPECT_LE(std::abs(w - s.width), 1) << w;
      EXPECT_LE(std::abs(h - s.height), 2) << h;
    }
    // Where the encoder moved the size (or fitted the picture into its own),
    // the picture is shown in the source's shape all the same.
    if (w != s.width || h != s.height) {
      const double shape = double(s.width) * s.sarX / (double(s.height) * s.sarY);
      EXPECT_NEAR(displayAspect(video) / shape, 1.0, 0.005)
          << w << "x" << h << " sar " << video.value("sample_aspect_ratio").toString().toStdString();
    }
    const QString id = QString::fromLatin1(row.name);
    if (id == "mkv" || id == "dvd") {
      const QString order = video.value("field_order").toString();
      EXPECT_TRUE(order == "tt" || order == "tb" || order == "bt" || order == "bb") << order.toStdString();
    }

    // The first picture is the source's, scaled as the output is (H.263's
    // quarter-size pictures at a fixed quantiser keep less of it).
    const QByteArray ours = firstPicture(job.finalPath(), w, h);
    const QByteArray theirs = sourcePicture(from, w, h);
    ASSERT_EQ(theirs.size(), w * h * 4);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_GT(psnr(ours, theirs), row.videoCodec == AV_CODEC_ID_H263 ? std::min(17.0, s.fine) : s.fine) << "dB";
    QFile::remove(job.finalPath());
  }
}

std::vector<const conversion::Row*> rowsWithPictures() {
  std::vector<const conversion::Row*> rows;
  for (const conversion::Row& row : conversion::rows())
    if (row.videoCodec != conversion::kNoVideo) rows.push_back(&row);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, PictureSizes, ::testing::ValuesIn(rowsWithPictures()),
                         [](const ::testing::TestParamInfo<const conversion::Row*>& info) {
                           return std::string("row_") + info.param->name;
                         });

// A picture the row's encoder cannot take at all (MPEG-1 stops at 4095
// columns) fails the conversion and says so, instead of a file of sound
// called done.
TEST(PictureSizesRefused, APictureTheRowCannotEncodeFailsTheRow) {
  const QString from = source({4112, 16, "mpeg4"});
  ASSERT_FALSE(from.isEmpty());
  ConversionJob job(from);
  const QString folder = scratch() + "/refused/";
  EXPECT_FALSE(job.start("vcd", folder));
  EXPECT_EQ(job.state(), ConversionState::Failed);
  EXPECT_EQ(job.failure(), "The file's pictures or sound cannot be encoded as VCD.");
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

}  // namespace
