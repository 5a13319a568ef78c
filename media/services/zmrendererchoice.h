#pragma once
// Which renderer classes and formats CZMBase::NewVideoRenderer and
// NewAudioRenderer try, in order, given the process-wide renderer lists.
// The renderer folder defines the two factories by walking these lists and
// keeping the first renderer that opens.

#include <cstdint>
#include <vector>

enum ZMRendererKind : uint32_t {
    ZM_RENDERER_CALLBACK = 0, // caller callbacks
    ZM_RENDERER_QUEUE = 1,    // the system audio output (audio only)
};

struct ZMRendererAttempt {
    ZMRendererKind kind;
    uint32_t format;
    bool operator==(const ZMRendererAttempt& o) const { return kind == o.kind && format == o.format; }
};

std::vector<ZMRendererAttempt> ZMVideoRendererAttempts(uint32_t format);
std::vector<ZMRendererAttempt> ZMAudioRendererAttempts(uint32_t format);
