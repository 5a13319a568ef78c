#pragma once
// The pieces of a file, one list in byte order: the one piece model the
// engine asks. Each piece has its bytes, its program and streams (as its
// program table lists them), who reads it (the whole file's reader, or a
// reader of its own where libavformat's reader of the whole file would
// misread it: it keeps the program, the stream types and the codecs it met
// first), and its place on the line. The list is cut wherever any of these
// changes: the program tables of a TS and the first bytes of each PES
// (demux/zmtspmt.h) cut it where the program, its packet ids, their stream
// types or the streams' parameters change; the packets' times cut it where
// they restart or leap, each piece taking its place on the line from them
// (timeline/zmlinelaying.h works the places out); the line's jumps add the
// pieces whose pictures change codec under the same id there. An FLV or an
// MPEG-PS has pieces from its walk over the headers, cut where its streams
// or their parameters change, and from the times; a TS that only pauses
// from the times alone; an Ogg whose chains go on from its chains. Files
// joined byte after byte (MP4, Matroska, AVI, Ogg) are a piece each, read
// by its own reader and placed on the line by CZMJoinedFiles, whose packets
// come out on the line already: their places are told, the line does not
// jump. The readers of their own (CZMPieceReading) read what it names; the
// line (CZMTimeLine) takes the places.

#include "demux/zmtspmt.h"
#include "timeline/zmlinelaying.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <vector>

class IZMStream;

// One elementary stream of a piece, as its program table lists it, with
// the parameters its first PES in the piece that carries them gives.
struct ZMPieceStream {
    int id = 0;   // its packet id (a program stream's as libavformat numbers it; an FLV's tag type)
    int type = 0; // its stream type; 0 where no table gives one
    AVMediaType kind = AVMEDIA_TYPE_UNKNOWN; // what the type carries; private types (0x06) say nothing
    ZMEsParams params; // codec, picture size and aspect, sound rate and channels; unknown where none was read
    int64_t headerAt = -1; // an FLV's: where the tag of the codec header (AVC, AAC) the piece takes begins
};

struct ZMPiece {
    enum class Reading {
        kWholeFile,   // the whole file's reader reads it
        kOwnStreams,  // a reader of its own gives its pictures and sound: its program moved its
                      // streams to other ids, is another program, or its sound changed codec
        kOwnPictures, // a reader of its own gives its pictures, in another codec under the same id
    };
    int64_t from = 0, to = 0; // bytes; to: exclusive; -1: not known (a reader that gave no positions)
    int program = 0;          // its program number; 0: no table names it
    std::vector<ZMPieceStream> streams; // as its table lists them
    Reading reading = Reading::kWholeFile;
    int pictureCodec = 0;     // kOwnPictures: the codec (AVCodecID) its own pictures are in
    // Its place on the line, where the file's times jump (else none).
    ZMLinePlace place;
    bool beginsPlace = false; // that place begins with it
    bool lineCut = false;     // only the line cut it from the piece before: read on as that one is

    // Its table lists a stream of pictures.
    bool HasPictures() const;
    // Sets the streams from a table's list and the parameters read for them.
    void SetStreams(const ZMTsLayout& layout, const std::vector<ZMEsParams>& params = {});
};

class CZMPieceList {
public:
    // Forgets the pieces, their tables and their line.
    void Clear();

    // The pieces the program table changes `tables` (over the bytes
    // [0, length)) give, each read by the whole file's reader unless its
    // program is another, or it moved the chosen pictures (`videoId`) or
    // sound (`soundId`; -1: the first piece has none of that kind) to
    // other ids, or changed the sound's codec on its id. Where there is
    // such a piece, those whose pictures change codec are read by their
    // own readers too.
    void FromTables(const std::vector<ZMTsLayoutAt>& tables, int64_t length, int videoId, int soundId);
    // The pieces a walk over the headers of a file without tables (FLV,
    // MPEG program stream) told by its streams (demux/zmstreamruns.h), in
    // byte order, over the bytes [0, length): the whole file's reader reads
    // them all, a sound in another codec as a stream of its own.
    void FromStreamRuns(const std::vector<ZMPiece>& runs, int64_t length);
    // The pieces of a file of several joined byte after byte (an Ogg's
    // chains, or the files CZMJoinedFiles reads, each with its place), in
    // byte order over the bytes [0, length), each read as it says.
    void FromJoinedFiles(const std::vector<ZMPiece>& files, int64_t length);

    // The pieces whose pictures on `video` (a stream of the whole file's
    // reader `fmt`) are in another codec than that stream's: at the line's
    // jumps, whose codecs ZMFindPieceCodecs noted, else (times run on, no
    // jumps) where the tables give the stream another type. Each ends where
    // the next piece's own tables begin, and the line is laid again from
    // the pictures' own times (µs from `origin`). Found afresh each time;
    // none where readers of their own give the streams.
    void FindPictureCodecs(IZMStream* input, const AVFormatContext* fmt, int videoIndex, int64_t origin);

    // The places the packets' times give (`laying`, finished), over a file
    // of `bytes` (0: not known): the pieces are cut where a place begins.
    // A laying without jumps leaves the pieces without places.
    void TakeLine(CZMLineLaying laying, int64_t bytes);
    // The line of another list of the same file (the one before a
    // reopen); the tables and readings stay this list's.
    void TakeLineOf(const CZMPieceList& other) { TakeLine(other.m_laying, other.m_lineBytes); }
    // Forgets the line; the tables stay.
    void ClearLine() { TakeLine(CZMLineLaying(), 0); }
    // The piece whose place begins at place `k` (in Places() order) names
    // `codec` in its own header.
    void SetPlaceCodec(size_t k, int codec);

    const std::vector<ZMPiece>& Pieces() const { return m_pieces; }
    // The file's times jump: its pieces have places on the line.
    bool HasJumps() const { return m_laying.HasJumps(); }
    // The places on the line, one for each piece of the times, in the order
    // they are laid (the pieces that begin a place carry them too).
    const std::vector<ZMLinePlace>& Places() const { return m_laying.Places(); }
    // Where the line ends: the last frame's line time plus its length.
    int64_t Length() const { return m_laying.Length(); }
    // The byte position to read from to show line time `line`, and the
    // offset of the place found there (see CZMLineLaying::Find).
    void Find(int64_t line, int64_t* pos, int64_t* offset) const { m_laying.Find(line, pos, offset); }
    // Some piece is read so.
    bool Any(ZMPiece::Reading reading) const;
    // Where a piece of another run begins, in byte order: its program
    // number differs from the piece's before, or its pictures or sound
    // moved to other ids. Its times say nothing about the run before.
    std::vector<int64_t> RunJoins() const;

private:
    // Lays `piece` over `pieces`: what it covers of other pieces is its.
    static void Carve(std::vector<ZMPiece>& pieces, ZMPiece piece);
    void FindPictureCodecsByTables(IZMStream* input, const AVStream* st, const AVInputFormat* format);
    // Builds the list from the tables' pieces, the pieces read for their
    // pictures and the line's places (zmpiecelistline.cpp).
    void Build();

    std::vector<ZMTsLayoutAt> m_tables;
    int64_t m_length = 0;
    std::vector<ZMPiece> m_tablePieces; // as the tables alone give them
    std::vector<ZMPiece> m_ownPictures; // the pieces read for their pictures, laid over those
    CZMLineLaying m_laying;             // the places, from the packets' times
    int64_t m_lineBytes = 0;            // the file's length as the laying's reader found it; 0: not known
    std::vector<ZMPiece> m_pieces;
};
