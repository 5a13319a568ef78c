/*
 * Turns a format identifier into encoder settings: the table row supplies the basics, then a few
 * identifiers add profiles, a level or interlacing.
 */
#include "conversionformats.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace conversion {

// Starts from fresh defaults, so a Settings object used for "mov" and then for "ts" does not keep
// the audio profile of the first.
bool settingsFor(const QString& identifier, Settings* settings) {
  *settings = Settings();
  const QString id = identifier.toLower();
  const Row* row = find(id);
  if (row) {
    settings->name = QString::fromLatin1(row->name);
    settings->videoCodec = row->videoCodec;
    settings->audioCodec = row->audioCodec;
    settings->container = QString::fromLatin1(row->container);
    settings->extension = QString::fromLatin1(row->extension);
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
  return row != nullptr;
}

}  // namespace conversion
