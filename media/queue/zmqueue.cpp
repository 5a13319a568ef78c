/*
 * A linked list of packets, put at the tail and taken from the head, with count and payload bytes
 * kept as running totals. Put takes the packet over, Get hands it on to the caller, and Peek only
 * lends it. Nothing here locks.
 */
#include "zmqueue.h"

#include "base/ffmpeg_ptr.h"

namespace {
uint32_t PayloadSize(void* packet)
{
    const int size = static_cast<AVPacket*>(packet)->size;
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

// Presentation time, or decoding time when there is none.
uint64_t PacketTime(void* packet)
{
    const uint64_t pts = CZMBase::GetPacketPTS(packet);
    return pts != ZM_NOTIME ? pts : CZMBase::GetPacketDTS(packet);
}
} // namespace

IZMQueue* CZMQueue::NewInstance()
{
    return new (std::nothrow) CZMQueue();
}

CZMQueue::~CZMQueue()
{
    Clear();
}

uint32_t CZMQueue::Put(void* packet)
{
    if (!packet)
        return 0;
    Node* node = new (std::nothrow) Node{packet, nullptr};
    if (!node)
        return 0;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
    m_size += PayloadSize(packet);
    return 1;
}

void* CZMQueue::Get()
{
    Node* node = m_head;
    if (!node)
        return nullptr;
    m_head = node->next;
    // Without this the next Put would link onto the node deleted below.
    if (!m_head)
        m_tail = nullptr;
    void* packet = node->packet;
    delete node;
    --m_count;
    // Measured again on the way out, so a packet's size must not change while it is queued.
    m_size -= PayloadSize(packet);
    return packet;
}

void* CZMQueue::Peek()
{
    return m_head ? m_head->packet : nullptr;
}

uint32_t CZMQueue::Size()
{
    return m_size;
}

uint32_t CZMQueue::Count()
{
    return m_count;
}

uint64_t CZMQueue::Duration()
{
    if (!m_head)
        return 0;
    const uint64_t first = PacketTime(m_head->packet);
    const uint64_t last = PacketTime(m_tail->packet);
    uint64_t d = 0;
    // Compared as signed, so times below zero work: -20000 to 30000 gives 50000. Equal or falling
    // times give 0.
    if (first != ZM_NOTIME && last != ZM_NOTIME && static_cast<int64_t>(first) < static_cast<int64_t>(last))
        d = last - first;
    m_lastDuration = d;
    return d;
}

uint32_t CZMQueue::Clear()
{
    while (m_head)
        CZMBase::FreePacket(Get());
    m_head = m_tail = nullptr;
    m_count = 0;
    m_size = 0;
    m_lastDuration = 0;
    return 1;
}
