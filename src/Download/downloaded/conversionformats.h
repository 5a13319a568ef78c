#pragma once
// What a chosen output format means for one conversion: the row of the
// conversion table and the extra encoder settings a few formats ask for.
#include <QString>
#include <cstdint>

#include "Download/format/conversiontable.h"

namespace conversion {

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

}  // namespace conversion
