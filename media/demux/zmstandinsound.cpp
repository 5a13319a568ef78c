/*
 * Lets packets of other sound streams go out under the chosen sound's index. Find comes first: it
 * gathers the sounds that qualify from the piece list and has Decide make parameters for the
 * streams that match. Take is then given packets and changes those whose stream has parameters in
 * m_params. While m_soundIndex is -1, Take passes packets on untouched.
 */
#include "zmstandinsound.h"

#include "base/zmbase.h"
#include "base/zmpacketcodec.h"
#include "demux/zmcontainername.h"

#include <algorithm>

namespace {

// What tells a sound stream apart: an FLV's by its codec (libavformat makes
// a stream a codec), a program stream's by its id.
int Identity(const ZMPieceStream& s, bool byCodec)
{
    return byCodec ? s.params.codec : s.id;
}

int Identity(const AVStream* st, bool byCodec)
{
    return byCodec ? int(st->codecpar->codec_id) : st->id;
}

bool Holds(const ZMPiece& piece, int identity, bool byCodec)
{
    return std::any_of(piece.streams.begin(), piece.streams.end(), [&](const ZMPieceStream& s) {
        return s.kind == AVMEDIA_TYPE_AUDIO && Identity(s, byCodec) == identity;
    });
}

} // namespace

void CZMStandInSound::Clear()
{
    // m_byCodec and m_timesRestart may keep old values here, as Find sets both before Decide reads
    // them.
    m_soundIndex = -1;
    m_standing.clear();
    m_params.clear();
}

void CZMStandInSound::Find(const AVFormatContext* fmt, const CZMPieceList& list, int soundIndex, bool timesRestart)
{
    Clear();
    if (!fmt || soundIndex < 0 || static_cast<unsigned>(soundIndex) >= fmt->nb_streams)
        return;
    m_byCodec = ZMFormatIs(fmt, "flv") || ZMFormatIs(fmt, "live_flv");
    if (!m_byCodec && !ZMFormatIs(fmt, "mpeg"))
        return;
    const int chosen = Identity(fmt->streams[soundIndex], m_byCodec);
    // Every other sound the pieces hold, that no piece holds beside the
    // chosen one.
    std::vector<int> beside;
    // With MP3 chosen, the pieces {MP3}, {AAC}, {MP3, AC-3} put AAC in m_standing and AC-3 in
    // `beside`. An identity of 0 goes into neither.
    for (const ZMPiece& p : list.Pieces()) {
        const bool withChosen = Holds(p, chosen, m_byCodec);
        for (const ZMPieceStream& s : p.streams) {
            const int identity = Identity(s, m_byCodec);
            if (s.kind != AVMEDIA_TYPE_AUDIO || identity == 0 || identity == chosen)
                continue;
            if (withChosen)
                beside.push_back(identity);
            else if (std::find(m_standing.begin(), m_standing.end(), identity) == m_standing.end())
                m_standing.push_back(identity);
        }
    }
    // Done only once the loop has been through all the pieces, as a sound alone in an early piece
    // may lie beside the chosen one in a later one.
    m_standing.erase(std::remove_if(m_standing.begin(), m_standing.end(),
                                    [&](int identity) {
                                        return std::find(beside.begin(), beside.end(), identity) != beside.end();
                                    }),
                     m_standing.end());
    if (m_standing.empty())
        return;
    // Set before Decide runs, which needs it to pass over the chosen stream itself.
    m_soundIndex = soundIndex;
    m_timesRestart = timesRestart;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        Decide(fmt, i);
}

void CZMStandInSound::Decide(const AVFormatContext* fmt, unsigned i)
{
    // The slot marks the stream as looked at, even when it stays null, so Take does not come back
    // to it.
    if (m_params.size() <= i)
        m_params.resize(i + 1);
    const AVStream* st = fmt->streams[i];
    if (int(i) == m_soundIndex || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
        std::find(m_standing.begin(), m_standing.end(), Identity(st, m_byCodec)) == m_standing.end())
        return;
    auto params = std::make_shared<ZMStreamParams>();
    // A stream without a decoder does not stand in, and its packets keep their own index.
    if (!params->FromStream(st) || !avcodec_find_decoder(params->CodecId()))
        return;
    params->timesRestart = m_timesRestart;
    CZMBase::DebugLog("demuxer: %s sound stands in for the chosen %s sound in its pieces\r\n",
                      avcodec_get_name(st->codecpar->codec_id),
                      avcodec_get_name(fmt->streams[m_soundIndex]->codecpar->codec_id));
    m_params[i] = std::move(params);
}

bool CZMStandInSound::Take(const AVFormatContext* fmt, AVPacket* pkt)
{
    if (m_soundIndex < 0 || !pkt || pkt->stream_index < 0)
        return true;
    const size_t i = static_cast<size_t>(pkt->stream_index);
    // A stream the reader made since: looked at once.
    for (size_t k = m_params.size(); k <= i && k < fmt->nb_streams; ++k)
        Decide(fmt, static_cast<unsigned>(k));
    if (i >= m_params.size() || !m_params[i])
        return true;
    // The parameters go on before the index changes, so no packet leaves under the chosen index
    // without them.
    if (!ZMAttachPacketCodec(pkt, m_params[i]))
        return false;
    pkt->stream_index = m_soundIndex;
    return true;
}
