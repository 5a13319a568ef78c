#include "zmlinescout.h"

#include "base/izmstream.h"

#include <chrono>

namespace {

// How often a waiter looks at the scout's progress again: the scan tells
// its progress by a counter of its own, without waking anyone.
constexpr std::chrono::milliseconds kLookAgain(5);

} // namespace

CZMLineScout::CZMLineScout(IZMStream* own, const AVInputFormat* format, ZMMappedStream stream, int64_t origin,
                           bool pieceCodecs)
    : m_own(own), m_format(format), m_stream(stream), m_origin(origin), m_pieceCodecs(pieceCodecs),
      m_thread([this] { Run(); })
{
}

CZMLineScout::~CZMLineScout()
{
    m_watch.stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_own)
        m_own->Release();
}

void CZMLineScout::Run()
{
    CZMPieceMap found;
    // Jumps or none, the file is known whole once the reading ends; a
    // stopped reading knows nothing more than it told.
    const bool jumps = ZMReadPieces(m_own, m_format, m_stream, m_origin, &found, &m_watch);
    if (m_watch.stop.load())
        return;
    if (jumps && m_pieceCodecs) {
        ZMFindPieceCodecs(m_own, m_format, m_stream, &found, &m_watch);
        if (m_watch.stop.load())
            return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (jumps)
            m_map = std::move(found);
        m_done.store(true, std::memory_order_release);
    }
    m_progress.notify_all();
}

bool CZMLineScout::Done() const
{
    return m_done.load(std::memory_order_acquire);
}

bool CZMLineScout::Knows(int64_t line) const
{
    if (Done())
        return true;
    const int64_t steady = m_watch.steadyTo.load(std::memory_order_acquire);
    return steady != ZMScanWatch::kUnknownTime && line <= steady;
}

void CZMLineScout::WaitFor(int64_t line)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_done.load(std::memory_order_acquire)) {
        const int64_t steady = m_watch.steadyTo.load(std::memory_order_acquire);
        if (steady != ZMScanWatch::kUnknownTime && line <= steady)
            return;
        m_progress.wait_for(lock, kLookAgain);
    }
}
