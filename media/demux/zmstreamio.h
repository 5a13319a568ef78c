#pragma once
// libavformat reads the engine's byte streams through a custom I/O context
// whose callbacks land here; the opaque value is the IZMStream*.

#include "base/ffmpeg_ptr.h"

#include <cstdint>

class IZMStream;

// Bytes of the I/O buffer handed to libavformat, inside an allocation of
// ZM_STREAM_IO_ALLOC bytes.
constexpr int ZM_STREAM_IO_BUFFER = 32768;
constexpr size_t ZM_STREAM_IO_ALLOC = 32800;

// Read callback: the stream's Read; AVERROR_EOF at the end of input.
int ZMStreamIORead(void* opaque, uint8_t* buf, int size);
// Seek callback: SEEK_SET, SEEK_CUR, SEEK_END and AVSEEK_SIZE (with or
// without AVSEEK_FORCE); the new position, or a negative value.
int64_t ZMStreamIOSeek(void* opaque, int64_t offset, int whence);

// A read-only I/O context over the stream (not referenced: the caller keeps
// the stream alive while the context lives). Null when memory runs out.
ZMIOContextPtr ZMNewStreamReader(IZMStream* stream);
