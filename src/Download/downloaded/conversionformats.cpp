#include "conversionformats.h"

#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace conversion {
namespace {

struct Row {
  const char* name;
  uint32_t video;
  uint32_t audio;
  const char* container;
  const char* extension;
};

// Debian's FFmpeg has no AMR-NB encoder, so 3GP carries AAC, which the 3GP
// muxer takes as well.
const Row kTable[] = {
    {"avi", kXvidTag, AV_CODEC_ID_MP3, "avi", "avi"},
    {"havi", AV_CODEC_ID_H264, AV_CODEC_ID_AC3, "avi", "avi"},
    {"asf", AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMAV2, "asf", "asf"},
    {"wmv", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, "asf", "wmv"},
    {"flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_ADPCM_SWF, "flv", "flv"},
    {"hlv", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "flv", "flv"},
    {"mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, "mp4", "mp4"},
    {"mov", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "ipod", "mov"},
    {"3gp", AV_CODEC_ID_H263, AV_CODEC_ID_AAC, "3gp", "3gp"},
    {"mkv", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "matroska", "mkv"},
    {"webm", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS, "webm", "webm"},
    {"vcd", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, "vcd", "mpg"},
    {"dvd", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, "dvd", "mpg"},
    {"mpg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, "dvd", "mpg"},
    {"ts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "mpegts", "ts"},
    {"wav", kNoStream, AV_CODEC_ID_PCM_S16LE, "wav", "wav"},
    {"mp3", kNoStream, AV_CODEC_ID_MP3, "mp3", "mp3"},
    {"wma", kNoStream, AV_CODEC_ID_WMAV2, "asf", "wma"},
    {"m4a", kNoStream, AV_CODEC_ID_AAC, "mp4", "m4a"},
    {"m4b", kNoStream, AV_CODEC_ID_AAC, "mp4", "m4b"},
    {"m4r", kNoStream, AV_CODEC_ID_AAC, "mp4", "m4r"},
    {"flac", kNoStream, AV_CODEC_ID_FLAC, "flac", "flac"},
    {"ogg", kNoStream, AV_CODEC_ID_VORBIS, "ogg", "ogg"},
    {"aac", kNoStream, AV_CODEC_ID_AAC, "adts", "aac"},
    {"ac3", kNoStream, AV_CODEC_ID_AC3, "ac3", "ac3"},
    {"aiff", kNoStream, kContainerDefault, "aiff", "aiff"},
    {"m4v", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "mp4", "m4v"},
    {"swf", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3, "swf", "swf"},
    {"f4v", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "f4v", "f4v"},
    {"vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, "dvd", "vob"},
};

}  // namespace

const QStringList& identifiers() {
  static const QStringList names = [] {
    QStringList list;
    for (const Row& row : kTable) list << QString::fromLatin1(row.name);
    return list;
  }();
  return names;
}

bool settingsFor(const QString& identifier, Settings* settings) {
  *settings = Settings();
  const QString id = identifier.toLower();
  bool found = false;
  for (const Row& row : kTable) {
    if (id != QLatin1String(row.name)) continue;
    settings->name = QString::fromLatin1(row.name);
    settings->videoCodec = row.video;
    settings->audioCodec = row.audio;
    settings->container = QString::fromLatin1(row.container);
    settings->extension = QString::fromLatin1(row.extension);
    found = true;
    break;
  }
  if (id == "hlv") {
    settings->videoProfile = FF_PROFILE_H264_BASELINE;
    settings->audioProfile = FF_PROFILE_AAC_LOW;
    settings->videoLevel = 31;
  }
  if (id == "mov") {
    settings->videoProfile = FF_PROFILE_H264_MAIN;
    settings->audioProfile = FF_PROFILE_AAC_MAIN;
  }
  if (id == "ts") settings->videoProfile = FF_PROFILE_H264_HIGH;
  if (id == "mkv" || id == "dvd") settings->interlaced = true;
  return found;
}

}  // namespace conversion
