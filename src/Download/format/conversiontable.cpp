/*
 * Holds the format table and the two ways to read it, a lookup by identifier and a listing of the
 * identifiers. Both go through rows(), so a row added there appears in both. The table is constant
 * once built, so pointers to its rows stay valid until the program shuts down.
 */
#include "conversiontable.h"

namespace conversion {

const std::vector<Row>& rows() {
  // Built on the first call. Muxer and extension are separate columns because they often differ:
  // "m4r" writes AAC through the mp4 muxer into a .m4r file.
  static const std::vector<Row> table = {
      {"avi", kXvid, AV_CODEC_ID_MP3, "avi", "avi"},
      {"havi", AV_CODEC_ID_H264, AV_CODEC_ID_AC3, "avi", "avi"},
      {"asf", AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMAV2, "asf", "asf"},
      {"wmv", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, "asf", "wmv"},
      {"flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_ADPCM_SWF, "flv", "flv"},
      {"hlv", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "flv", "flv"},
      {"mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, "mp4", "mp4"},
      {"mov", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "ipod", "mov"},
      {"3gp", AV_CODEC_ID_H263, AV_CODEC_ID_AMR_NB, "3gp", "3gp"},
      {"mkv", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "matroska", "mkv"},
      {"webm", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS, "webm", "webm"},
      {"vcd", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, "vcd", "mpg"},
      {"dvd", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, "dvd", "mpg"},
      {"mpg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, "dvd", "mpg"},
      {"ts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "mpegts", "ts"},
      {"wav", kNoVideo, AV_CODEC_ID_PCM_S16LE, "wav", "wav"},
      {"mp3", kNoVideo, AV_CODEC_ID_MP3, "mp3", "mp3"},
      {"wma", kNoVideo, AV_CODEC_ID_WMAV2, "asf", "wma"},
      {"m4a", kNoVideo, AV_CODEC_ID_AAC, "mp4", "m4a"},
      {"m4b", kNoVideo, AV_CODEC_ID_AAC, "mp4", "m4b"},
      {"m4r", kNoVideo, AV_CODEC_ID_AAC, "mp4", "m4r"},
      {"flac", kNoVideo, AV_CODEC_ID_FLAC, "flac", "flac"},
      {"ogg", kNoVideo, AV_CODEC_ID_VORBIS, "ogg", "ogg"},
      {"aac", kNoVideo, AV_CODEC_ID_AAC, "adts", "aac"},
      {"ac3", kNoVideo, AV_CODEC_ID_AC3, "ac3", "ac3"},
      {"aiff", kNoVideo, kContainerDefault, "aiff", "aiff"},
      {"m4v", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "mp4", "m4v"},
      {"swf", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3, "swf", "swf"},
      {"f4v", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, "f4v", "f4v"},
      {"vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, "dvd", "vob"},
  };
  return table;
}

const Row* find(const QString& identifier) {
  // Only the argument is lowered, so "MP4" finds "mp4", but a row name containing capitals would
  // never match.
  const QString name = identifier.toLower();
  // The first match wins, so a second row with the same name would never be returned.
  for (const Row& row : rows())
    if (name == QLatin1String(row.name)) return &row;
  return nullptr;
}

QStringList identifiers() {
  QStringList names;
  for (const Row& row : rows()) names << QString::fromLatin1(row.name);
  return names;
}

}  // namespace conversion
