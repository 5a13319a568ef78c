#pragma once
// The check every container's walk over its headers at open answers to: a
// reading through over libavformat finds whether a file's times jump, and
// the walk, whole and split in stretches anywhere, and the demultiplexer's
// open must tell the same, the open's length being the line's.

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "demux/izmdemuxer.h"
#include "demux/zmjoinedstarts.h"
#include "demux/zmpiecelist.h"
#include "demux/zmpiecescan.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace walkcheck {

// What the demultiplexer maps in a file: its start, the pictures (else the
// sound) and the sound beside them.
struct Mapped {
    int64_t origin = AV_NOPTS_VALUE;
    ZMMappedStream stream;
};

inline bool MappedIn(const QString& file, Mapped* mapped)
{
    AVFormatContext* probe = nullptr;
    if (avformat_open_input(&probe, file.toUtf8().constData(), nullptr, nullptr) != 0)
        return false;
    bool ok = avformat_find_stream_info(probe, nullptr) >= 0 && probe->start_time != AV_NOPTS_VALUE;
    const int video = av_find_best_stream(probe, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(probe, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const int main = video >= 0 ? video : audio;
    if (ok && main >= 0) {
        mapped->origin = probe->start_time;
        const AVStream* st = probe->streams[main];
        mapped->stream = ZMMappedStream{st->codecpar->codec_type, st->id};
        if (audio >= 0 && main == video) {
            const AVStream* sound = probe->streams[audio];
            mapped->stream.withSound = true;
            mapped->stream.soundId = sound->id;
            if (sound->codecpar->frame_size > 0 && sound->codecpar->sample_rate > 0)
                mapped->stream.soundFrame =
                    av_rescale(sound->codecpar->frame_size, 1000000, sound->codecpar->sample_rate);
        }
    } else {
        ok = false;
    }
    avformat_close_input(&probe);
    return ok;
}

struct WalkCase {
    const char* name;
    QString (*make)(bool sound);
    bool withSound = true; // also made with sound
};

// A container's walk over every header at open, whole and split.
struct HeaderWalk {
    const char* format; // libavformat's name of the container
    ZMTimesWalk (*whole)(IZMStream*, ZMMappedStream);
    ZMTimesWalk (*split)(IZMStream*, ZMMappedStream, const std::vector<int64_t>&);
    int64_t header;                         // a header's length: edges that far around the jump
    std::vector<int64_t> namingEdges = {};  // edges inside the bytes that name the streams
    bool soundAsAsked = true; // every case has sound only where made with it
};

// Each case, made with and without sound, is read through to find whether
// its times jump; the walk, whole and split at edges anywhere (on the
// jump's header too), and the demultiplexer's open must tell the same.
template <class Case, size_t N>
void WalkTellsWhatReadingFinds(const Case (&cases)[N], const HeaderWalk& walk)
{
    const AVInputFormat* format = av_find_input_format(walk.format);
    ASSERT_TRUE(format);
    for (const auto& c : cases) {
        for (const bool sound : {false, true}) {
            if (sound && !c.withSound)
                continue;
            SCOPED_TRACE(std::string(c.name) + (sound ? ", with sound" : ""));
            const QString file = c.make(sound);
            ASSERT_FALSE(file.isEmpty());
            Mapped mapped;
            ASSERT_TRUE(MappedIn(file, &mapped));
            if (walk.soundAsAsked) {
                ASSERT_EQ(mapped.stream.withSound, sound);
            }
            CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
            ASSERT_TRUE(stream);
            CZMPieceList whole;
            const bool jumps = ZMReadPieces(stream.get(), format, mapped.stream, mapped.origin, &whole);
            ASSERT_EQ(jumps, c.jumps) << "the source is not as meant";
            const ZMTimesWalk expected = jumps ? ZMTimesWalk::kJumps : ZMTimesWalk::kSteady;
            EXPECT_EQ(walk.whole(stream.get(), mapped.stream), expected);
            const int64_t length = int64_t(stream->GetLength());
            std::vector<std::vector<int64_t>> edgeSets;
            for (int k = 1; k < 8; ++k)
                edgeSets.push_back({length * k / 8});
            edgeSets.push_back({length / 8, length / 4, length / 2, length * 3 / 4});
            if (!walk.namingEdges.empty())
                edgeSets.push_back(walk.namingEdges);
            if (jumps) {
                const int64_t at = whole.Pieces()[1].place.pos;
                for (const int64_t off : {int64_t(-2048), -walk.header, int64_t(-1), int64_t(0), int64_t(1),
                                          walk.header, int64_t(2048)})
                    edgeSets.push_back({at + off});
                edgeSets.push_back({at - 2048, at, at + 2048});
                // Stretches too short to hold a header of their own.
                edgeSets.push_back({at - 1, at, at + 1});
            }
            for (const std::vector<int64_t>& edges : edgeSets)
                EXPECT_EQ(walk.split(stream.get(), mapped.stream, edges), expected) << "edge at " << edges.front();
            // Files joined byte after byte are read each by a reader of its
            // own: the whole file's reading through sees the first alone.
            const bool joined = ZMJoinedFileStarts(stream.get()).size() > 1;
            CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
            ASSERT_TRUE(demuxer);
            EXPECT_EQ(demuxer->HasPieces(), jumps || joined ? 1u : 0u) << "the open and a reading through disagree";
            if (jumps) {
                // The length at open is the line's, not the file's own times'.
                EXPECT_NEAR(double(demuxer->GetDuration()), double(whole.Length()), 100000.0);
            }
        }
    }
}

} // namespace walkcheck
