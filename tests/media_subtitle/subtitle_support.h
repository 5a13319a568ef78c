#pragma once
// Helpers of the overlay tests: files written in a temporary folder, media
// made by the ffmpeg program, engine objects over them.

#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/izmdemuxer.h"

#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace subtest {

struct PacketDeleter {
    void operator()(AVPacket* p) const { CZMBase::FreePacket(p); }
};
using PacketRef = std::unique_ptr<AVPacket, PacketDeleter>;
inline PacketRef TakePacket(void* p) { return PacketRef(static_cast<AVPacket*>(p)); }

// The process's scratch folder (made once, removed at exit).
std::string Scratch(const std::string& name);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
CZMRef<IZMStream> OpenFile(const std::string& path);
CZMRef<IZMDemuxer> OpenSubtitleFile(const std::string& path);
// ffmpeg -nostdin -y -loglevel error <args>; true on success.
bool RunFfmpeg(const QStringList& args);
// Output of a program run with the arguments (empty on failure).
std::string RunProgram(const QString& program, const QStringList& args);

// Points fontconfig at a configuration that lists only the DejaVu fonts, so
// text renders the same on every machine. Call before any font is looked up.
void PinFonts();

// A planar or packed picture filled with one colour per plane.
ZMFramePtr MakeFrame(AVPixelFormat format, int width, int height, const uint8_t fill[4], int64_t time);

} // namespace subtest
