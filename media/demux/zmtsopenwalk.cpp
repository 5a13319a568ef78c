/*
 * Runs the walk over a transport stream's packets on a background thread while the open goes on.
 * The caller picks the streams to follow from the probe, begins the walk with them, and later
 * takes its tables and times. Taking blocks until the thread has ended, and the future carries the
 * result across.
 */
#include "zmtsopenwalk.h"

#include "base/izmstream.h"
#include "demux/zmstretchwalk.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <system_error>
#include <utility>

namespace {

bool Decodable(const AVStream* st, AVMediaType type)
{
    return st->codecpar->codec_type == type && avcodec_find_decoder(st->codecpar->codec_id);
}

} // namespace

CZMTsTimes ZMTsProbedFollowed(const AVFormatContext* fmt)
{
    auto follow = [fmt](const std::vector<unsigned>& streams, CZMTsTimes* times) {
        const AVStream* video = nullptr;
        const AVStream* sound = nullptr;
        for (unsigned i : streams) {
            if (i >= fmt->nb_streams)
                continue;
            const AVStream* st = fmt->streams[i];
            if (!video && Decodable(st, AVMEDIA_TYPE_VIDEO))
                video = st;
            else if (!sound && Decodable(st, AVMEDIA_TYPE_AUDIO))
                sound = st;
        }
        if (video)
            *times = CZMTsTimes(video->id, sound ? sound->id : -1, true);
        else if (sound)
            *times = CZMTsTimes(sound->id, -1, false);
        return video || sound;
    };
    CZMTsTimes times;
    std::vector<unsigned> streams;
    if (fmt->nb_programs == 0) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            streams.push_back(i);
        follow(streams, &times);
        return times;
    }
    for (unsigned p = 0; p < fmt->nb_programs; ++p) {
        const AVProgram* program = fmt->programs[p];
        streams.assign(program->stream_index, program->stream_index + program->nb_stream_indexes);
        // A program with no decodable stream leaves `times` as it was, so the next one is tried;
        // when none has any, the result follows nothing.
        if (follow(streams, &times))
            break;
    }
    return times;
}

bool ZMTsWalkSplits(int64_t length)
{
    constexpr int64_t kPacket = 188;
    return !ZMStretchEdges(length, kPacket).empty();
}

CZMTsOpenWalk::~CZMTsOpenWalk()
{
    if (m_walking.valid())
        m_walking.wait();
}

void CZMTsOpenWalk::Begin(IZMStream* input, int64_t length, const CZMTsTimes& following)
{
    CZMRef<IZMStream> own(input->OpenAnother());
    if (!own)
        return;
    m_following = following;
    try {
        // The async policy forces a real thread, where a deferred walk would only run inside Take.
        // If none starts, m_walking stays invalid and Take answers false.
        m_walking = std::async(std::launch::async, [own = std::move(own), length, following]() mutable {
            Walked walked{{}, following.Fresh()};
            walked.tables = ZMTsLayoutChanges(own.get(), length, &walked.times);
            // Gives the reader up before the result is ready, not whenever the stored lambda is
            // destroyed.
            own = CZMRef<IZMStream>();
            return walked;
        });
    } catch (const std::system_error&) {
    }
}

bool CZMTsOpenWalk::Take(const CZMTsTimes& following, std::vector<ZMTsLayoutAt>* tables, CZMTsTimes* times)
{
    // Other streams are refused without waiting; the walk stays held, and the destructor still
    // waits for it.
    if (!m_walking.valid() || !m_following.FollowsAs(following))
        return false;
    // get() empties the future, so a second Take answers false.
    Walked walked = m_walking.get();
    *tables = std::move(walked.tables);
    *times = walked.times;
    return true;
}
