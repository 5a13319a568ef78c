#pragma once
// What a chosen output format means for the converter: the codecs, the
// container (a libavformat muxer name) and the extension of the output file,
// plus the extra encoder settings a few formats ask for.
#include <QString>
#include <cstdint>

namespace conversion {

// Codec values handed to Config_SetVideoFormat / Config_SetAudioFormat are
// libavcodec's own identifiers, with two engine conventions on top.
constexpr uint32_t kContainerDefault = 0;           // let the muxer choose
constexpr uint32_t kNoStream = 0xFFFFFFFFu;         // no encoder: no such stream
constexpr uint32_t kXvidTag = 0x44495658u;          // 'XVID': MPEG-4 Part 2 through libxvid
constexpr int kUnset = -1;

struct Settings {
  QString name;  // the identifier as the table spells it
  uint32_t videoCodec = kContainerDefault;
  uint32_t audioCodec = kContainerDefault;
  QString container;  // empty: no container, the converter cannot open
  QString extension;
  int videoProfile = kUnset;
  int videoLevel = kUnset;
  int audioProfile = kUnset;
  bool interlaced = false;
};

// Looks the identifier up, ignoring letter case. An identifier outside the
// table gives settings without a container (and false).
bool settingsFor(const QString& identifier, Settings* settings);

// Every identifier of the table, in table order.
const QStringList& identifiers();

}  // namespace conversion
