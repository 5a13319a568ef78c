#pragma once
// Reading the pieces of a TS file whose video is in another codec than the
// stream's under the same id (pieces joined from files of other kinds).
// libavformat's reader of the whole file keeps the first codec it found for
// the id and parses such a piece's pictures as that codec: its video packets
// there are dropped, and a reader of the piece's own bytes (CZMPieceReader)
// hands out the piece's packets instead, in the file's byte order among the
// other packets, each carrying the piece's parameters (base/zmpacketcodec.h)
// for the decoder. Where no decoder exists for the piece's codec or its
// reader does not open, its pictures are passed over and counted.

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"
#include "demux/zmflvjoin.h"
#include "demux/zmpiecelist.h"
#include "demux/zmpiecereader.h"

#include <cstdint>
#include <memory>
#include <vector>

class IZMStream;

class CZMCodecPieces {
public:
    // Reads the pieces `list` gives to a reader of their own for their
    // pictures (ZMPiece::Reading::kOwnPictures) in `input`, whose whole
    // file's reader is `fmt`: their pictures go out as its stream
    // `videoIndex`. params: the stream's own; rotationMode: as for the
    // stream's VideoStreamInfo.
    void Use(const CZMPieceList& list, IZMStream* input, const AVFormatContext* fmt, int videoIndex,
             const ZMStreamParams& params, uint32_t rotationMode);

    void Clear();
    // The reader of the whole file was moved: nothing is in flight.
    void Moved();

    // The next packet (as av_read_frame answers), read through `reader`
    // from `fmt`; a piece's video packets carry its stream's index and the
    // time base of the stream of fmt.
    int Read(AVFormatContext* fmt, CZMFlvJoins& reader, AVPacket* pkt);

    // No piece of the file is in another codec.
    bool Empty() const { return m_pieces.empty(); }

    // Pictures passed over since the last Moved.
    uint64_t NotRead() const { return m_notRead; }

private:
    struct Piece {
        int64_t from = 0, to = 0; // bytes; to: exclusive
        int codec = 0;
        bool readable = true; // a decoder exists and its reader opened
        std::shared_ptr<const ZMStreamParams> params; // once its reader opened
    };
    // The piece a packet of the whole file's reader lies in, null when none.
    Piece* PieceOf(const AVPacket* pkt);
    // Opens the piece's reader to read from byte pos on; false when it
    // cannot be read.
    bool OpenPiece(Piece* piece, int64_t pos);
    // Whether the piece reader's next packet comes before the held one.
    bool PieceFirst();
    // The piece reader's next packet, with the piece's parameters; false
    // (pkt empty) when they cannot be attached.
    bool TakeFromPiece(AVPacket* pkt);

    std::vector<Piece> m_pieces;
    IZMStream* m_input = nullptr;
    const AVInputFormat* m_format = nullptr;
    int m_videoIndex = -1;
    int m_videoId = 0;
    AVRational m_timeBase{0, 1};
    ZMStreamParams m_streamParams;
    uint32_t m_rotationMode = 0;

    std::unique_ptr<CZMPieceReader> m_reader;
    Piece* m_open = nullptr; // the piece m_reader reads
    Piece* m_inside = nullptr; // the piece the whole file's reader is in
    ZMPacketPtr m_held;      // read from the whole file, not given out yet
    bool m_mainPast = false; // the whole file's reader has left m_inside
    int m_heldResult = 0;    // the whole file's reader's end, once met
    uint64_t m_notRead = 0;
};
