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

}  // namespace joinedtest
