/*
 * Bridges libavformat's I/O callbacks to a byte stream. ZMNewStreamReader builds the context with
 * both callbacks and passes the stream as their opaque value. From then on reads and seeks act on
 * the stream's own position, as no other is kept here.
 */
#include "zmstreamio.h"

#include "base/izmstream.h"

#include <cstdio>
#include <limits>

int ZMStreamIORead(void* opaque, uint8_t* buf, int size)
{
    IZMStream* stream = static_cast<IZMStream*>(opaque);
    if (!stream || !buf || size < 0)
        return -1;
    if (size == 0)
        return 0;
    const uint32_t n = stream->Read(buf, static_cast<uint32_t>(size));
    // libavformat wants a negative code when nothing comes, and ReadFailed tells a broken read
    // from the end of input.
    if (n == 0)
        return stream->ReadFailed() ? AVERROR(EIO) : AVERROR_EOF;
    // A stream must never claim more than it was asked for.
    return n > static_cast<uint32_t>(size) ? size : static_cast<int>(n);
}

int64_t ZMStreamIOSeek(void* opaque, int64_t offset, int whence)
{
    IZMStream* stream = static_cast<IZMStream*>(opaque);
    if (!stream)
        return -1;
    int64_t base = 0;
    // AVSEEK_FORCE is a flag laid over whence, so it is masked off before the cases are matched.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = static_cast<int64_t>(stream->GetPos());
        break;
    case SEEK_END:
        base = static_cast<int64_t>(stream->GetLength());
        break;
    case AVSEEK_SIZE: {
        // A length of 0 means the stream does not know it.
        const uint64_t length = stream->GetLength();
        return length > 0 && length <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? static_cast<int64_t>(length)
                   : -1;
    }
    default:
        return -1;
    }
    // With base not negative, only a positive offset can overflow the sum. A length of 1000 with
    // SEEK_END and -200 gives 800; -1200 gives -200, refused below.
    if (base < 0 || (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset))
        return -1;
    const int64_t position = base + offset;
    if (position < 0)
        return -1;
    return stream->Seek(static_cast<uint64_t>(position)) == 1 ? position : -1;
}

ZMIOContextPtr ZMNewStreamReader(IZMStream* stream)
{
    if (!stream)
        return nullptr;
    ZMAVMemPtr<uint8_t> buffer(static_cast<uint8_t*>(av_malloc(ZM_STREAM_IO_ALLOC)));
    if (!buffer)
        return nullptr;
    AVIOContext* io = avio_alloc_context(buffer.get(), ZM_STREAM_IO_BUFFER, 0, stream, ZMStreamIORead,
                                         nullptr, ZMStreamIOSeek);
    if (!io)
        return nullptr;
    buffer.release(); // the context owns it now (and may replace it)
    return ZMIOContextPtr(io);
}
