#pragma once
// MPEG-TS (and FLV) sources whose times do not run on by themselves, made by ffmpeg:
// pieces joined byte after byte (each starts its times again) and a clip
// with a long pause. Every picture is grey 16 + 4 * its number on the line
// (the order they are shown in), 25 a second, H.264 with three B pictures
// between references and a key frame every ten pictures.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace joinedtest {

constexpr uint64_t kFrame = 40000;   // 25 fps
constexpr int kPiecePictures = 16;   // 0.64 s a piece
constexpr uint32_t kSoundRate = 48000;
constexpr uint64_t kSoundFrame = 1024; // one AAC frame; the encoder's delay is one

// One piece, numbered on from `first`, with sound unless told otherwise.
// The sound is one AAC frame shorter than the pictures: with the encoder's
// delay frame it then spans the pictures' length exactly, so a join carries
// pictures and sound on by the same amount. `soundOverhang` microseconds
// more make it run on past the pictures.
QString Piece(int first, int width, int height, bool sound, uint64_t soundOverhang = 0);
// The pieces one after the other, byte for byte, in the scratch folder.
QString Joined(const QString& name, const QStringList& pieces);
// `pictures` pictures of 64x48 without sound; those from `pauseAt` on are
// shown `pause` microseconds later. format: "mpegts" or "flv".
QString Paused(const QString& name, int pictures, int pauseAt, uint64_t pause, const char* format = "mpegts");

// Pieces whose pictures carry their content time (tests/support/picture_clock.h):
// kClockSize at 25 a second from `from` seconds of content on, `seconds`
// long, with a tone as long; each piece's own times start again as a file's
// do. codec: "h264" (with B pictures) or "mpeg2"; format: "mpegts" or "flv";
// a key frame every `keyInterval` pictures; `extra`: more of ffmpeg's
// output options (the stream ids, say).
constexpr int kClockWidth = 128, kClockHeight = 96;
QString ClockPiece(double from, double seconds, const QString& codec = "h264", const char* format = "mpegts",
                   bool sound = true, int keyInterval = 10, const QStringList& extra = {});
// FLV pieces joined byte after byte. Without `keepHeaders` every piece after
// the first loses its file header (9 bytes and the first tag size), as a
// joining tool that knows FLV leaves them; with it each keeps its own, as
// `cat` does.
QString JoinedFlv(const QString& name, const QStringList& pieces, bool keepHeaders);

// A fragmented MP4 of 2 s of the clock at kClockSize and a tone (an init
// segment and its media segments, as a stream's segments joined after their
// init segment), whose fragments' times start `start` seconds in, as a
// segment cut from a long live recording does; with `encrypted` its samples
// are CENC (AES-CTR) encrypted under a key the engine is not given. (This
// FFmpeg writes no sample encryption index into fragments, and its reader
// then reads none of their samples.) Without `fragmented`, one movie
// box indexes the samples, with that index, and `start` is not used.
QString Fragments(const QString& name, int64_t start, bool encrypted, bool fragmented = true);

}  // namespace joinedtest
