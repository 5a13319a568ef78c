#pragma once
// A TS's walk over every packet at open (its program tables and the
// followed streams' times, zmtspmt.h), begun as soon as the container is
// probed, on a thread and a reader of its own: it runs beside
// avformat_find_stream_info, the two reading the file apart. It follows the
// streams the probe's tables name; an open that chooses other streams
// walks again. Only a file whose walk is split in stretches is walked so:
// that walk reads by streams of its own anyway, where a small file's is
// read by the open's own stream alone.

#include "base/zmbase.h"
#include "demux/zmtspmt.h"
#include "demux/zmtstimes.h"

#include <cstdint>
#include <future>
#include <vector>

struct AVFormatContext;
class IZMStream;

// The streams an open will most likely follow, from what the probe knows
// (the first program with pictures or sound, its first of each, as the
// stream choice takes them once their parameters are read).
CZMTsTimes ZMTsProbedFollowed(const AVFormatContext* fmt);

// Whether the walk over a TS of `length` bytes is split in stretches.
bool ZMTsWalkSplits(int64_t length);

class CZMTsOpenWalk {
public:
    CZMTsOpenWalk() = default;
    CZMTsOpenWalk(const CZMTsOpenWalk&) = delete;
    CZMTsOpenWalk& operator=(const CZMTsOpenWalk&) = delete;
    ~CZMTsOpenWalk(); // waits for a walk still running

    // Walks `input`'s first `length` bytes following `following` (nothing
    // read yet) on another reader of the same bytes; none where `input`
    // gives none or no thread starts.
    void Begin(IZMStream* input, int64_t length, const CZMTsTimes& following);
    // A walk was begun and not taken yet.
    bool Begun() const { return m_walking.valid(); }
    // Once it ended, the walk's tables and times where it followed the
    // same streams as `following`; false (nothing taken) otherwise.
    bool Take(const CZMTsTimes& following, std::vector<ZMTsLayoutAt>* tables, CZMTsTimes* times);

private:
    struct Walked {
        std::vector<ZMTsLayoutAt> tables;
        CZMTsTimes times;
    };
    std::future<Walked> m_walking;
    CZMTsTimes m_following;
};
