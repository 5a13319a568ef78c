#pragma once
// Joined TS sources whose pieces change what the file's first piece set up:
// another program on other packet ids, another video codec with the times
// running on, sound that only some pieces have or that changes codec after
// a piece without any. Each is made by ffmpeg with the picture clock and a
// tone burst every kBeepEvery of content time (line_sources.h), 25 pictures
// a second, its pieces joined byte after byte.
#include <QString>

namespace piecesources {

// HLS segments of 1 s from one run, 64x48 with AAC at 48 kHz, where the
// third and fourth come from another run: 128x96 with AAC at 44.1 kHz, on
// other packet ids, another map table id and program number 7, its times
// starting again where that run's started. Content 0-2 s and 4-6 s in the first run,
// 2-4 s in the break; 6 s in all.
QString AdOnAnotherProgram(bool sound);
// The same with the break's times starting from 0.
QString AdFromZeroOnAnotherProgram(bool sound);
// The same break among segments of 160x120 noise whose tables come every
// 40 ms: the file is some megabytes long, the break a small stretch of it.
QString AdInALongFile(bool sound);
// Three 2 s TS pieces on the same ids, H.264, HEVC, H.264, whose times run
// on from piece to piece as one stream's segments do, their sound (AAC) cut
// from one encoding.
QString HevcBetweenH264RunningOn(bool sound);
// The same with each piece's times starting again, and 100 bytes after
// each of the first two that are no whole packet.
QString HevcBetweenH264WithStrayBytes(bool sound);
// Three 2 s TS pieces on the same ids whose times run on: only the middle
// one has sound (AAC).
QString SoundOnlyInTheMiddle(bool sound);
// Four 2 s TS pieces on the same ids whose times run on: the first without
// sound, then AAC, MP2 and AC-3 (8 s).
QString SoundCodecsAfterSilence(bool sound);

// Two TS pieces of 2 s joined byte after byte on the same ids and tables,
// H.264 with AAC, that differ only in what `change` names: the sound's rate
// and channels (48 kHz stereo, then 44.1 kHz mono), the picture's size
// (128x72, then 96x96) or its pixels' aspect (96x72 in square pixels, then
// in pixels 4:3 wide), the last also in HEVC. Each picture shows a disc (see
// DiscShape) that is round as its piece is shown. `restart`: each piece's
// times start at 10 s; else they run on from 10 s.
// `format`: the same two pieces as FLV files (H.264 and AAC; the second's
// file header left out, its tags running on after the first's) or as MPEG-2
// program streams (MPEG-2 video and MP2, joined byte after byte).
enum class ParamChange { kSoundRate, kPictureSize, kPixelAspect, kHevcPixelAspect };
enum class PieceFormat { kTs, kFlv, kPs };
QString ParamsChange(ParamChange change, bool restart, bool sound, PieceFormat format = PieceFormat::kTs);

// Three or so 2 s pieces, H.264 in FLV (each later piece's file header left
// out, its tags after the one before's) or MPEG-2 in an MPEG program stream
// (joined byte after byte), whose times run on from piece to piece unless
// told otherwise, each piece encoded by itself:
// FLV: MP3, AAC, MP3 (6 s); the same with each piece's times starting again.
QString FlvSoundCodecs(bool sound);
QString FlvSoundCodecsRestarting(bool sound);
// FLV: sound (AAC) only in the middle piece (6 s).
QString FlvSoundOnlyInTheMiddle(bool sound);
// FLV: no sound, then AAC, then MP3 (6 s).
QString FlvSoundCodecsAfterSilence(bool sound);
// Program stream: MP2, AC-3, MP2 (6 s); the same with each piece's times
// starting again.
QString PsSoundCodecs(bool sound);
QString PsSoundCodecsRestarting(bool sound);
// Program stream: no sound, then MP2, then AC-3 (6 s).
QString PsSoundCodecsAfterSilence(bool sound);

}  // namespace piecesources
