#pragma once
// The pieces of a joined MPEG-TS file, one list in byte order. Each piece
// has its bytes, its program and streams (as its program table lists them),
// its place on the line, and who reads it: the whole file's reader, or a
// reader of its own where libavformat's reader of the whole file would
// misread it (it keeps the program, the stream types and the codecs it met
// first). The list is found in one place: the program tables of the whole
// file and the first bytes of each PES (demux/zmtspmt.h) cut it wherever
// the program, its packet ids, their stream types or the streams'
// parameters change; the line's jumps (timeline/zmpiecemap.h) add the
// pieces whose pictures change codec under the same id there. The
// readers of their own (CZMPieceReading) read what it names.

#include "demux/zmtspmt.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <vector>

class CZMPieceMap;
class IZMStream;

// One elementary stream of a piece, as its program table lists it, with
// the parameters its first PES in the piece that carries them gives.
struct ZMPieceStream {
    int id = 0;   // its packet id
    int type = 0; // its stream type
    AVMediaType kind = AVMEDIA_TYPE_UNKNOWN; // what the type carries; private types (0x06) say nothing
    ZMEsParams params; // codec, picture size and aspect, sound rate and channels; unknown where none was read
};

struct ZMPiece {
    enum class Reading {
        kWholeFile,   // the whole file's reader reads it
        kOwnStreams,  // a reader of its own gives its pictures and sound: its program moved its
                      // streams to other ids, is another program, or its sound changed codec
        kOwnPictures, // a reader of its own gives its pictures, in another codec under the same id
    };
    int64_t from = 0, to = 0; // bytes; to: exclusive
    int program = 0;          // its program number; 0: no table names it
    std::vector<ZMPieceStream> streams; // as its table lists them
    Reading reading = Reading::kWholeFile;
    int pictureCodec = 0;     // kOwnPictures: the codec (AVCodecID) its own pictures are in
    int linePiece = -1;       // its place on the line: the map's piece it begins in; -1: no jumps

    // Its table lists a stream of pictures.
    bool HasPictures() const;
    // Sets the streams from a table's list and the parameters read for them.
    void SetStreams(const ZMTsLayout& layout, const std::vector<ZMEsParams>& params = {});
};

class CZMPieceList {
public:
    void Clear();

    // The pieces the program table changes `tables` (over the bytes
    // [0, length)) give, each read by the whole file's reader unless its
    // program is another, or it moved the chosen pictures (`videoId`) or
    // sound (`soundId`; -1: the first piece has none of that kind) to
    // other ids, or changed the sound's codec on its id. Where there is
    // such a piece, those whose pictures change codec are read by their
    // own readers too.
    void FromTables(const std::vector<ZMTsLayoutAt>& tables, int64_t length, int videoId, int soundId);

    // The pieces whose pictures on `video` (a stream of the whole file's
    // reader `fmt`) are in another codec than that stream's: at the line's
    // jumps, whose codecs ZMFindPieceCodecs noted in `map`, else (times run
    // on, no jumps) where the tables give the stream another type. Each
    // ends where the next piece's own tables begin, and the map lays its
    // pieces again from the pictures' own times (µs from `origin`). Found
    // afresh each time; none where readers of their own give the streams.
    void FindPictureCodecs(CZMPieceMap& map, IZMStream* input, const AVFormatContext* fmt, int videoIndex,
                           int64_t origin);

    const std::vector<ZMPiece>& Pieces() const { return m_pieces; }
    // Some piece is read so.
    bool Any(ZMPiece::Reading reading) const;
    // Where a piece of another run begins, in byte order: its program
    // number differs from the piece's before, or its pictures or sound
    // moved to other ids. Its times say nothing about the run before.
    std::vector<int64_t> RunJoins() const;

private:
    // Lays `piece` over the list: what it covers of other pieces is its.
    void Carve(ZMPiece piece);
    void FindPictureCodecsByTables(IZMStream* input, const AVStream* st, const AVInputFormat* format);
    void PlaceOnLine(const CZMPieceMap& map);

    std::vector<ZMTsLayoutAt> m_tables;
    int64_t m_length = 0;
    std::vector<ZMPiece> m_tablePieces; // as the tables alone give them
    std::vector<ZMPiece> m_pieces;
};
