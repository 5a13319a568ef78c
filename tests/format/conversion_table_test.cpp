// The table of output formats conversion knows: lookups, and every row names
// a muxer and codecs that the installed FFmpeg has.
#include <gtest/gtest.h>

#include <QSet>

#include "Download/format/conversiontable.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The names go through a QSet, which drops repeats, so the two sizes agree only when no identifier
// occurs twice. The count is fixed here, so adding or removing a table row means changing it too.
TEST(ConversionTable, IdentifiersAreLowerCaseAndUnique) {
  const QStringList names = conversion::identifiers();
  EXPECT_EQ(names.size(), 30);
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
  for (const QString& name : names) EXPECT_EQ(name, name.toLower()) << name.toStdString();
}

TEST(ConversionTable, LookupIgnoresCaseAndRefusesUnknownNames) {
  // A name has to match in full once case is set aside: "MP4" finds the row "mp4", but "mp4 " with
  // its trailing space finds nothing, because the lookup does not trim.
  const struct {
    const char* identifier;
    const char* expected;  // name of the row found, null for none
  } cases[] = {
      {"mp4", "mp4"}, {"MP4", "mp4"}, {"Mp4", "mp4"}, {"M4V", "m4v"}, {"aiff", "aiff"},
      {"", nullptr},  {"mp4 ", nullptr}, {"mpeg", nullptr}, {"xvid", nullptr},
  };
  for (const auto& c : cases) {
    const conversion::Row* row = conversion::find(QString::fromUtf8(c.identifier));
    if (!c.expected) {
      EXPECT_EQ(row, nullptr) << c.identifier;
    } else {
      // ASSERT rather than EXPECT, since the next check reads through the pointer and would crash
      // on null.
      ASSERT_NE(row, nullptr) << c.identifier;
      EXPECT_STREQ(row->name, c.expected);
    }
  }
}

TEST(ConversionTable, RowsCarryTheirCodecsContainerAndExtension) {
  // Container and extension are separate columns because they can differ: "m4v" is written by the
  // mp4 muxer, "vcd" gives a file ending in mpg, and "mpg" and "vob" share the dvd muxer.
  const struct {
    const char* name;
    uint32_t video;
    uint32_t audio;
    const char* container;
    const char* extension;
  } cases[] = {
      {"avi", 0x44495658u, AV_CODEC_ID_MP3, "avi", "avi"},
      {"mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, "mp4", "mp4"},
      {"m4v", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "mp4", "m4v"},
      {"mpg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, "dvd", "mpg"},
      {"vcd", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, "vcd", "mpg"},
      {"vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, "dvd", "vob"},
      {"wma", conversion::kNoVideo, AV_CODEC_ID_WMAV2, "asf", "wma"},
      {"flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_ADPCM_SWF, "flv", "flv"},
      {"aiff", conversion::kNoVideo, AV_CODEC_ID_NONE, "aiff", "aiff"},
      {"wav", conversion::kNoVideo, AV_CODEC_ID_PCM_S16LE, "wav", "wav"},
      {"3gp", AV_CODEC_ID_H263, AV_CODEC_ID_AMR_NB, "3gp", "3gp"},
  };
  for (const auto& c : cases) {
    const conversion::Row* row = conversion::find(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->videoCodec, c.video) << c.name;
    EXPECT_EQ(row->audioCodec, c.audio) << c.name;
    EXPECT_STREQ(row->container, c.container);
    EXPECT_STREQ(row->extension, c.extension);
  }
}

TEST(ConversionTable, EveryContainerIsAMuxerAndEveryCodecIsKnown) {
  for (const conversion::Row& row : conversion::rows()) {
    // The muxer is looked up by short name alone, with no file name or MIME type to fall back on.
    EXPECT_NE(av_guess_format(row.container, nullptr, nullptr), nullptr) << row.container;
    // These two values are left out of the descriptor lookup. The lookup concerns the codec id and
    // says nothing about whether an encoder is present.
    if (row.videoCodec != conversion::kNoVideo && row.videoCodec != conversion::kXvid) {
      EXPECT_NE(avcodec_descriptor_get(static_cast<AVCodecID>(row.videoCodec)), nullptr) << row.name;
    }
    if (row.audioCodec != conversion::kContainerDefault) {
      EXPECT_NE(avcodec_descriptor_get(static_cast<AVCodecID>(row.audioCodec)), nullptr) << row.name;
    }
  }
}
