#pragma once
// A packet from a stretch of a file whose stream is coded otherwise than the
// stream says (a joined TS piece in another codec under the same id) carries
// that stretch's parameters with it, so the decoder that receives it, after
// any queue, can change codec there. A packet without them belongs to the
// stream's own codec.

#include "base/zmstreamparams.h"

#include <memory>

struct AVPacket;

// Attaches the parameters (shared, not copied) to the packet; false when
// memory runs out, the packet then carries nothing.
bool ZMAttachPacketCodec(AVPacket* packet, const std::shared_ptr<const ZMStreamParams>& params);
// The parameters a packet carries, null for the stream's own. Valid while
// the packet (or a reference to its properties) lives.
const ZMStreamParams* ZMPacketCodec(const AVPacket* packet);
