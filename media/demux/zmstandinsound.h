#pragma once
// Sound in another codec in some pieces of an FLV or an MPEG program stream
// (MP3, then AAC; MP2, then AC-3). libavformat's reader of the whole file
// reads such sound as a stream of its own (an FLV's sound in another codec
// makes a new stream where the reader meets it, a program stream's AC-3
// has an id of its own), so the chosen sound stream falls silent there.
// Where the pieces the walk over the headers found
// (CZMPieceList::FromStreamRuns) never hold that sound beside the chosen
// one, it stands in for it: its packets go out as the chosen stream's, each
// carrying its own parameters (base/zmpacketcodec.h), and the decoder
// changes codec there. A second sound track heard beside the chosen one
// stays apart.

#include "base/zmstreamparams.h"
#include "demux/zmpiecelist.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>
#include <vector>

class CZMStandInSound {
public:
    // Which sound of `fmt` (an FLV or a program stream) stands in for the
    // chosen sound `soundIndex` (-1: none, and none stands in) in the
    // pieces of `list`; timesRestart as the chosen stream's parameters say.
    void Find(const AVFormatContext* fmt, const CZMPieceList& list, int soundIndex, bool timesRestart);
    void Clear();
    // A packet of `fmt` of a stream that stands in (one the reader made
    // since is looked at when its first packet comes): renumbered as the
    // chosen sound's, carrying its stream's parameters. False where it
    // could not be given them (memory), the packet then to be dropped.
    bool Take(const AVFormatContext* fmt, AVPacket* pkt);

private:
    // Whether stream `i` of fmt stands in; its parameters made then.
    void Decide(const AVFormatContext* fmt, unsigned i);

    int m_soundIndex = -1;
    bool m_byCodec = false;       // an FLV's sound is told by its codec, a program stream's by its id
    std::vector<int> m_standing;  // the codecs, or ids, of the sound that stands in
    bool m_timesRestart = false;
    // By stream index, for those looked at: the parameters of a stream that
    // stands in, else null.
    std::vector<std::shared_ptr<const ZMStreamParams>> m_params;
};
