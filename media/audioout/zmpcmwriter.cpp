#include "audioout/zmpcmwriter.h"

#include "audioout/zmaudiooutbase.h"
#include "base/zmbase.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cerrno>

ZMPcmWriter::ZMPcmWriter(IZMPcmDevice& device, const ZMAudioOutFormat& format, unsigned long startFrames)
    : m_device(device), m_format(format), m_startFrames(startFrames)
{
}

uint64_t ZMPcmWriter::Position()
{
    uint64_t pos = m_lastPos;
    const IZMPcmDevice::State state = m_device.GetState();
    if (state == IZMPcmDevice::kRanDry) {
        pos = m_written; // ran dry: everything written has played
    } else if (state == IZMPcmDevice::kRunning || state == IZMPcmDevice::kDraining ||
               state == IZMPcmDevice::kPaused) {
        long delay = 0;
        if (m_device.Delay(&delay)) {
            const uint64_t d = delay > 0 ? static_cast<uint64_t>(delay) : 0;
            pos = d < m_written ? m_written - d : 0;
        }
    }
    m_lastPos = std::max(m_lastPos, std::min(pos, m_written));
    return m_lastPos;
}

bool ZMPcmWriter::Write(std::deque<ZMAudioOutBuffer*>& queue, bool running, float volume)
{
    const uint32_t frame = m_format.BytesPerFrame();
    // The writer may run at real-time priority: a device that fails again
    // after every recovery is tried again at the next turn, never in a loop.
    int recoveries = 0;
    while (running && !queue.empty()) {
        const long avail = m_device.Avail();
        if (avail < 0) {
            if (m_device.Recover(static_cast<int>(avail)) < 0)
                return false;
            if (++recoveries >= kRecoveriesPerPass)
                return true;
            continue;
        }
        if (avail == 0)
            return true;
        ZMAudioOutBuffer* b = queue.front();
        const uint32_t leftBytes = b->used - m_frontOffset;
        const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(avail), leftBytes / frame);
        const uint8_t* src = b->data + m_frontOffset;
        if (volume < 1.0f) {
            m_scratch.assign(src, src + n * frame);
            ZMScaleAudioSamples(m_scratch.data(), static_cast<uint32_t>(n * frame), m_format.sampleFormat, volume);
            src = m_scratch.data();
        }
        const long w = m_device.Write(src, static_cast<unsigned long>(n));
        if (w == -EAGAIN)
            return true;
        if (w < 0) {
            if (m_device.Recover(static_cast<int>(w)) < 0)
                return false;
            if (++recoveries >= kRecoveriesPerPass)
                return true;
            continue;
        }
        m_frontOffset += static_cast<uint32_t>(w) * frame;
        m_written += static_cast<uint64_t>(w);
        if (m_frontOffset >= b->used) {
            m_inDevice.push_back({b, m_written});
            queue.pop_front();
            m_frontOffset = 0;
        }
    }
    // Short streams stay below the start threshold: start them by hand.
    if (running && m_written > m_lastPos && m_device.GetState() == IZMPcmDevice::kPrepared)
        m_device.Start();
    return true;
}

void ZMPcmWriter::KeepPlaying(uint64_t pos, bool running, bool queueEmpty, Clock::time_point now)
{
    // The wait starts at the first turn that finds the sound held, not at
    // some earlier one: the first sound written would otherwise get silence
    // at once, between it and the next.
    // Only less than the start threshold can be held for want of more: with
    // a period or more in hand, a server that plays nothing is only late (a
    // busy machine), and silence put in then would be heard as a gap.
    const bool held = running && queueEmpty && !m_inDevice.empty() && m_written - pos < m_startFrames;
    if (!held || !m_holding || pos != m_heldAt) {
        m_holding = held;
        m_heldAt = pos;
        m_heldSince = now;
        return;
    }
    if (now - m_heldSince < kHeldLimit)
        return;
    // The last sound of a file is often less than the start threshold: a
    // period of silence behind it lets the server play it. The clock counts
    // the silence as played, which it is.
    m_heldSince = now;
    const uint32_t frame = m_format.BytesPerFrame();
    m_scratch.assign(static_cast<size_t>(m_startFrames) * frame, m_format.sampleFormat == AV_SAMPLE_FMT_U8 ? 0x80 : 0);
    const long w = m_device.Write(m_scratch.data(), m_startFrames);
    if (w > 0)
        m_written += static_cast<uint64_t>(w);
    CZMBase::DebugLog("audio output: sound held at frame %llu, %ld frames of silence written behind it\n",
                      static_cast<unsigned long long>(pos), w);
}

bool ZMPcmWriter::Pass(std::deque<ZMAudioOutBuffer*>& queue, bool running, float volume, Clock::time_point now,
                       std::vector<ZMAudioOutBuffer*>& played)
{
    if (!Write(queue, running, volume))
        return false;
    const uint64_t pos = Position();
    while (!m_inDevice.empty() && pos >= m_inDevice.front().end) {
        played.push_back(m_inDevice.front().buffer);
        m_inDevice.pop_front();
    }
    KeepPlaying(pos, running, queue.empty(), now);
    return true;
}

std::vector<ZMAudioOutBuffer*> ZMPcmWriter::Drop(bool restart)
{
    std::vector<ZMAudioOutBuffer*> dropped;
    for (const Written& w : m_inDevice)
        dropped.push_back(w.buffer);
    m_inDevice.clear();
    m_frontOffset = 0;
    m_holding = false;
    if (restart)
        m_written = m_lastPos = 0;
    return dropped;
}
