#pragma once
// Counts what an input holds on a thread of its own, by a second reader of
// the same bytes (IZMStream::OpenAnother), beside the conversion that reads
// it: MPEG-TS from its packets' headers, anything else through a plain
// libavformat reader. Destroying it stops the count and waits for it.

#include "count/zminputholding.h"

#include <atomic>
#include <thread>
#include <vector>

class IZMStream;

class CZMInputCount {
public:
    // Starts counting `own` (the count takes the reference); `readIds`: the
    // container ids of the streams the conversion reads (a TS's packet ids);
    // `soundPlace`: which sound stream it reads, by their order.
    CZMInputCount(IZMStream* own, std::vector<int> readIds, int soundPlace = 0);
    ~CZMInputCount();
    CZMInputCount(const CZMInputCount&) = delete;
    CZMInputCount& operator=(const CZMInputCount&) = delete;

    // Waits for the count; `counted` is false where it could not be taken.
    const ZMInputHolding& Holding();

private:
    void Run();

    IZMStream* m_own;
    const std::vector<int> m_readIds;
    const int m_soundPlace;
    std::atomic<bool> m_stop{false};
    ZMInputHolding m_holding; // written by the thread until it is joined
    bool m_joined = false;
    std::thread m_thread; // last: started once everything above is set
};
