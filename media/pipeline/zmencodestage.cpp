#include "zmencodestage.h"

#include "base/zmbase.h"

CZMEncodeStage::~CZMEncodeStage()
{
    Shutdown();
}

bool CZMEncodeStage::StartLocked()
{
    if (m_thread.joinable())
        return true;
    m_quit = false; // a thread ended by Shutdown starts again
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CZMEncodeStage::Submit(const void* frame)
{
    if (!frame || Failed())
        return false;
    ZMFramePtr copy = ZMMakeFrame();
    // A frame without counted buffers (a decoder's own memory) is copied here.
    if (!copy || av_frame_ref(copy.get(), static_cast<const AVFrame*>(frame)) < 0)
        return false;
    std::unique_lock<std::mutex> lock(m_lock);
    if (!StartLocked())
        return false;
    m_changed.wait(lock, [this] { return m_jobs.size() < m_depth; });
    m_jobs.push_back(std::move(copy));
    m_changed.notify_all();
    return true;
}

void CZMEncodeStage::Finish()
{
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    }
    // The stage is idle: the encoder's last packets are drained right here.
    Drain();
}

void CZMEncodeStage::Discard()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_jobs.clear();
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_busy; });
}

void CZMEncodeStage::Shutdown()
{
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_jobs.clear();
        m_quit = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CZMEncodeStage::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
        if (m_quit)
            return;
        ZMFramePtr frame = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        m_changed.notify_all(); // room for the next frame
        lock.unlock();
        Encode(frame.get());
        frame.reset();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

void CZMEncodeStage::Encode(AVFrame* frame)
{
    void* pkt = m_steps.encode(frame);
    while (pkt) {
        Write(pkt);
        pkt = m_steps.encode(nullptr);
    }
    CheckRefused();
}

void CZMEncodeStage::CheckRefused()
{
    // A picture the encoder would not take is as lost as a packet not written.
    if (m_steps.refused && m_steps.refused())
        m_failed.store(true, std::memory_order_release);
}

void CZMEncodeStage::Drain()
{
    if (!m_steps.flush)
        return;
    while (void* pkt = m_steps.flush())
        Write(pkt);
    CheckRefused();
}

void CZMEncodeStage::Write(void* pkt)
{
    // Once a packet is lost the output is not whole; the rest only needs freeing.
    if (Failed()) {
        CZMBase::FreePacket(pkt);
        return;
    }
    if (!m_steps.write(pkt))
        m_failed.store(true, std::memory_order_release);
}
