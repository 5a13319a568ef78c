#include "zmlinescout.h"

#include "base/izmstream.h"
#include "demux/zmheaderscan.h"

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
    // The packets' headers tell a steady file's line soonest; only a file
    // they find a jump in (or cannot read) is read through for its map.
    const ZMHeaderReading headers = ZMReadSteadyHeaders(m_own, m_format, m_stream, m_origin, &m_watch);
    if (headers == ZMHeaderReading::kStopped)
        return;
    if (headers == ZMHeaderReading::kLeftOff)
        m_leftOff.store(true, std::memory_order_release);
    CZMPieceList found;
    bool jumps = false;
    if (headers == ZMHeaderReading::kLeftOff) {
        // Jumps or none, the file is known whole once the reading ends; a
        // stopped reading knows nothing more than it told.
        jumps = ZMReadPieces(m_own, m_format, m_stream, m_origin, &found, &m_watch);
        if (m_watch.stop.load())
            return;
        if (jumps && m_pieceCodecs) {
            ZMFindPieceCodecs(m_own, m_format, m_stream, &found, &m_watch);
            if (m_watch.stop.load())
                return;
        }
    }
    m_watch.Finish([&] {
        if (jumps)
            m_pieces = std::move(found);
        m_done.store(true, std::memory_order_release);
    });
}

bool CZMLineScout::Done() const
{
    return m_done.load(std::memory_order_acquire);
}

bool CZMLineScout::Knows(int64_t line) const
{
    return Done() || SteadyPast(line);
}

bool CZMLineScout::SteadyPast(int64_t line) const
{
    const int64_t steady = m_watch.steadyTo.load(std::memory_order_acquire);
    return steady != ZMScanWatch::kUnknownTime && line <= steady;
}

void CZMLineScout::WaitFor(int64_t line)
{
    m_watch.WaitFor(line, [this] { return Done(); });
}
