#pragma once
#include "base/izmqueue.h"

// Packet list between a demultiplexer and the decoders. Owns the packets it
// holds and frees them with CZMBase::FreePacket.
class CZMQueue : public CZMObject<IZMQueue> {
public:
    static IZMQueue* NewInstance();

    uint32_t Put(void* packet) override;
    void* Get() override;
    void* Peek() override;
    uint32_t Size() override;
    uint32_t Count() override;
    uint64_t Duration() override;
    uint32_t Clear() override;

protected:
    ~CZMQueue() override;

private:
    struct Node {
        void* packet;
        Node* next;
    };
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    uint32_t m_count = 0;
    uint32_t m_size = 0;
    uint64_t m_lastDuration = 0;
};
