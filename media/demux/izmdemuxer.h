#pragma once
// Demultiplexers: a container (or a still image, or a subtitle file) read
// from an IZMStream, with one program and at most one video, audio and
// subtitle stream chosen at a time.
//
// Packets are AVPacket* passed as void*, times in microseconds from the
// file's start; the caller owns each packet and frees it with
// CZMBase::FreePacket. The stream parameters returned by Get*Codec stay the
// demultiplexer's and are valid while it is open and the choice unchanged.

#include "base/zmbase.h"

#include <cstdint>
#include <vector>

struct ZMStreamParams;
class CZMLineKnowledge;
class CZMPieceList;

class IZMDemuxer : public IZMBase {
public:
    virtual const char* GetName() = 0;
    // Metadata text; for "cover_image" the address of the cover picture's
    // (uint8_t* data, int size) pair instead.
    virtual const char* GetStreamMetaData(const char* key) = 0;
    virtual const char* GetVideoMetaData(const char* key) = 0;
    virtual const char* GetAudioMetaData(const char* key) = 0;
    virtual const char* GetSubtlMetaData(const char* key) = 0;
    virtual uint32_t HasVideo() = 0;
    virtual uint32_t HasAudio() = 0;
    virtual uint32_t HasSubtl() = 0;
    virtual uint32_t Reopen() = 0;
    virtual uint32_t CanSeek() = 0;
    // Where times may jump, a time on the line the file plays on (see
    // GetLineOffset); else the file's own time.
    virtual uint32_t Seek(uint64_t us) = 0;
    // Where times may jump, the length of the line the file plays on (its
    // pieces one after the other, long pauses closed up); else the file's
    // own length.
    virtual uint64_t GetDuration() = 0;
    virtual const ZMStreamParams* GetVideoCodec() = 0;
    virtual const ZMStreamParams* GetAudioCodec() = 0;
    virtual const ZMStreamParams* GetSubtlCodec() = 0;
    virtual void* GetVideoPacket() = 0;
    virtual void* GetAudioPacket() = 0;
    virtual void* GetSubtlPacket() = 0;
    virtual void* GetPacket() = 0;
    virtual uint32_t IsVideoPacket(void* pkt) = 0;
    virtual uint32_t IsAudioPacket(void* pkt) = 0;
    virtual uint32_t IsSubtlPacket(void* pkt) = 0;
    virtual const char* GetProgrName() = 0;
    virtual uint32_t GetProgrCount() = 0;
    virtual uint32_t GetVideoCount() = 0;
    virtual uint32_t GetAudioCount() = 0;
    virtual uint32_t GetSubtlCount() = 0;
    virtual uint32_t SetProgrIndex(uint32_t n) = 0;
    // n counts streams of the kind in the chosen program; a negative n (as
    // int32) drops the choice.
    virtual uint32_t SetVideoIndex(uint32_t n) = 0;
    virtual uint32_t SetAudioIndex(uint32_t n) = 0;
    virtual uint32_t SetSubtlIndex(uint32_t n) = 0;
    // 1 when the packets stopped because the source failed, not because the
    // input ended; cleared by a seek or reopen.
    virtual uint32_t EndedByError() = 0;
    // 1 when EndedByError answers 1 because the source failed while being
    // read (rather than ended before its container says); cleared alike.
    virtual uint32_t EndedByReadFailure() = 0;
    // 1 when the container's times may restart or jump (MPEG-TS, FLV...):
    // a reader should carry such jumps on rather than take them as gaps.
    virtual uint32_t TimesMayJump() = 0;
    // Line time minus the file's own time where the last seek landed: a
    // reader that carries jumps on starts its line there. 0 before any
    // seek, after a reopen, and wherever the file's times run on by
    // themselves.
    virtual int64_t GetLineOffset() = 0;
    // 1 when the file's times were found to jump (pieces joined, a long
    // pause), or its pieces are laid end to end by readers of their own
    // (MP4 files joined): its line differs from its own times.
    virtual uint32_t HasPieces() = 0;
    // What is known of the line where times may jump (walked or read
    // through at open); null where times never jump (a still image, a
    // subtitle file). Valid while the demultiplexer lives.
    virtual CZMLineKnowledge* Line() { return nullptr; }
    // Pictures passed over since the last seek or open because their piece
    // of the file carries the video in another codec for which there is no
    // decoder (files of two kinds joined byte after byte): lost to every
    // reader.
    virtual uint64_t PicturesNotRead() { return 0; }
    // The file's pieces (demux/zmpiecelist.h), with their places on the
    // line where its times jump; null where none are known. Valid while
    // the file is open.
    virtual const CZMPieceList* Pieces() { return nullptr; }
    // An open that left its walk over every packet running (a large TS
    // opened by NewDemuxerSettlingLater): until SettleWalk, it seeks and
    // reads by the file's own times, as a file of one steady piece, and
    // answers HasPieces, the length, the line, the counts and the choices
    // only after settling the walk itself.
    virtual bool WalkPending() { return false; }
    // Waits for that walk and takes its answer. True where the file is one
    // steady piece as read so far (what was sought and read stands); false
    // where its pieces, streams or length differ: a reader seeks again, and
    // the chosen streams' parameters may have changed.
    virtual bool SettleWalk() { return true; }
    // The length by the file's own times, as one steady piece: what a seek
    // landed before SettleWalk is bounded by.
    virtual uint64_t LengthAsOnePiece() { return GetDuration(); }
};
