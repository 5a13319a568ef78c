#pragma once
// The output formats conversion knows: one row per format identifier with
// the codecs, the muxer and the extension of the output file. The format
// chooser's catalogue hands out exactly these identifiers, so this is the one
// list both sides read.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/macros.h>
}

namespace conversion {

// Video codec of a row whose output has no video stream.
constexpr uint32_t kNoVideo = 0xFFFFFFFFu;
// Nothing set: the container's own default codec.
constexpr uint32_t kContainerDefault = AV_CODEC_ID_NONE;
// MPEG-4 Part 2 through the Xvid encoder, named by its FourCC as the engine's
// settings record takes it.
constexpr uint32_t kXvid = MKTAG('X', 'V', 'I', 'D');

struct Row {
  const char* name;       // the format identifier, lower case
  uint32_t videoCodec;    // an AVCodecID, kXvid or kNoVideo
  uint32_t audioCodec;    // an AVCodecID or kContainerDefault
  const char* container;  // libavformat muxer name given to Converter_Open
  const char* extension;  // of the output file
};

// Every row, in the order a lookup tries them.
const std::vector<Row>& rows();

// The row of an identifier, compared in lower case; null when conversion
// does not know it.
const Row* find(const QString& identifier);

// The identifiers of all rows, in table order.
QStringList identifiers();

}  // namespace conversion
