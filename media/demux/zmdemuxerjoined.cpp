// Files joined byte after byte, each read by a reader of its own and laid
// end to end (demux/zmjoinedfiles.h).
#include "zmdemuxer.h"

#include "base/izmstream.h"
#include "demux/zmcontainername.h"
#include "demux/zmjoinedstarts.h"
#include "demux/zmoggchains.h"

#include <algorithm>
#include <limits>

void CZMDemuxer::FindJoinedFiles(IZMStream* stream)
{
    m_joinedStarts.clear();
    AVFormatContext* fmt = m_format.get();
    const uint64_t length = stream->GetLength();
    if (stream->CanSeek() != 1 || length == 0 || length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return;
    const bool ogg = ZMFormatIs(fmt, "ogg");
    std::vector<ZMOggChain> chains;
    if (ogg)
        chains = ZMWalkOggChains(stream);
    else if (ZMFormatBegins(fmt, "matroska") || ZMFormatIs(fmt, "avi"))
        m_joinedStarts = ZMJoinedFileStarts(stream);
    // This reader reads on where it stood.
    if (fmt->pb)
        stream->Seek(static_cast<uint64_t>(std::max<int64_t>(fmt->pb->pos, 0)));
    if (chains.empty())
        return;
    m_joinedStarts = ZMOggFileStarts(chains);
    std::vector<ZMPiece> pieces;
    for (const ZMOggChain& chain : chains) {
        ZMPiece piece;
        piece.from = chain.from;
        piece.streams = chain.streams;
        piece.reading = m_joinedStarts.empty() ? ZMPiece::Reading::kWholeFile : ZMPiece::Reading::kOwnStreams;
        pieces.push_back(std::move(piece));
    }
    m_pieceList.FromJoinedFiles(pieces, static_cast<int64_t>(length));
}

bool CZMDemuxer::OpenJoinedFiles(IZMStream* stream)
{
    // What the walk kept of each MP4 file is needed only to lay them.
    const std::vector<ZMMp4Walk::Piece> boxes = std::move(m_mp4Joined);
    m_mp4Joined.clear();
    std::vector<uint64_t> starts;
    for (const ZMMp4Walk::Piece& piece : boxes)
        starts.push_back(piece.from);
    const bool mp4 = starts.size() >= 2;
    if (!mp4)
        starts = m_joinedStarts;
    if (starts.size() < 2)
        return false;
    // The whole file's sound streams, which each file's are told against in
    // their order.
    std::vector<ZMStreamParams> sounds;
    for (int i : CurrentStreams()) {
        if (IsKind(i, kAudio)) {
            sounds.emplace_back();
            sounds.back().FromStream(m_format->streams[i]);
        }
    }
    std::vector<const ZMStreamParams*> soundParams;
    for (const ZMStreamParams& sound : sounds)
        soundParams.push_back(&sound);
    if (!m_joinedFiles.Open(stream, starts, mp4 ? &boxes : nullptr, GetVideoCodec(), soundParams, GetSubtlCodec()))
        return false;
    ChooseLaterStream(kVideo, m_joinedFiles.LaterVideo());
    for (const auto& sound : m_joinedFiles.LaterSounds())
        ChooseLaterStream(kAudio, sound.get());
    ChooseLaterStream(kSubtl, m_joinedFiles.LaterSubtl());
    UpdateSubtlSourceSize();
    m_duration = static_cast<uint64_t>(m_joinedFiles.Length());
    m_fileDuration = m_duration;
    // The files are the pieces: an Ogg's chains that go on as the same
    // sound lie inside a file with the same streams.
    m_pieceList.FromJoinedFiles(m_joinedFiles.Files(), static_cast<int64_t>(stream->GetLength()));
    return true;
}

void CZMDemuxer::ChooseLaterStream(Kind kind, const ZMStreamParams* params)
{
    if (!params || !params->codecpar)
        return;
    // Only the files' readers read on from here: the whole file's reader,
    // which knows nothing of this stream, is neither read nor sought again.
    AVStream* st = avformat_new_stream(m_format.get(), nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, params->codecpar.get()) < 0)
        return;
    st->time_base = params->timeBase.num > 0 && params->timeBase.den > 0 ? params->timeBase : AV_TIME_BASE_Q;
    st->avg_frame_rate = st->r_frame_rate = params->frameRate;
    // Listed beside the first file's; chosen where the first file has none.
    if (m_index[kind] < 0 && IsKind(st->index, kind))
        Choose(kind, st->index);
}

void* CZMDemuxer::GetJoinedFilePacket(int wanted)
{
    // Each file's sound stream of the chosen one's place among them.
    m_joinedFiles.ChooseSound(m_soundOrdinal);
    for (;;) {
        AVPacket* pkt = m_joinedFiles.Next(m_index[kVideo], m_index[kAudio], m_index[kSubtl]);
        if (!pkt) {
            m_end = 1;
            m_readError = m_joinedFiles.EndedByReadFailure() ? kReadFailed
                          : m_joinedFiles.EndedByError()     ? kReadCut
                                                             : kReadWhole;
            return nullptr;
        }
        if (wanted < 0 || pkt->stream_index == wanted)
            return pkt;
        CZMBase::FreePacket(pkt);
    }
}
