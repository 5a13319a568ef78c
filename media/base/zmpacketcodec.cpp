/*
 * Hangs a shared reference to stream parameters on a packet through its opaque_ref, so they live
 * as long as a reference to that buffer does. Attaching wraps a heap Holder in a buffer whose free
 * callback deletes it; reading compares the buffer's opaque pointer with kTag's address before
 * casting.
 */
#include "zmpacketcodec.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/buffer.h>
}

namespace {

// Tells the packet's property buffers made here from any other.
const char kTag = 0;

struct Holder {
    std::shared_ptr<const ZMStreamParams> params;
};

void FreeHolder(void*, uint8_t* data)
{
    delete reinterpret_cast<Holder*>(data);
}

} // namespace

bool ZMAttachPacketCodec(AVPacket* packet, const std::shared_ptr<const ZMStreamParams>& params)
{
    if (!packet)
        return false;
    // Dropped first, so null parameters clear the packet and a failed buffer leaves no old ones
    // behind.
    av_buffer_unref(&packet->opaque_ref);
    if (!params)
        return true;
    std::unique_ptr<Holder> holder(new Holder{params});
    AVBufferRef* buf = av_buffer_create(reinterpret_cast<uint8_t*>(holder.get()), sizeof(Holder), &FreeHolder,
                                        const_cast<char*>(&kTag), AV_BUFFER_FLAG_READONLY);
    if (!buf)
        return false;
    holder.release(); // the buffer frees it
    packet->opaque_ref = buf;
    return true;
}

const ZMStreamParams* ZMPacketCodec(const AVPacket* packet)
{
    if (!packet || !packet->opaque_ref || av_buffer_get_opaque(packet->opaque_ref) != &kTag)
        return nullptr;
    return reinterpret_cast<const Holder*>(packet->opaque_ref->data)->params.get();
}
