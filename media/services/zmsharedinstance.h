#pragma once
// One process-wide engine object, made on first use without races. Get()
// returns a new reference each call (made if absent; a failed make is tried
// again next time); Free() drops the process's own reference. The holder's
// destructor drops it at unload.

#include "base/zmbase.h"

#include <mutex>

template <class T>
class ZMSharedInstance {
public:
    ZMSharedInstance() = default;
    ~ZMSharedInstance() { Free(); }
    ZMSharedInstance(const ZMSharedInstance&) = delete;
    ZMSharedInstance& operator=(const ZMSharedInstance&) = delete;

    template <class Make>
    T* Get(Make make)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_object)
            m_object = make();
        if (m_object)
            m_object->AddRef();
        return m_object;
    }

    uint32_t Free()
    {
        T* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            old = m_object;
            m_object = nullptr;
        }
        if (old)
            old->Release();
        return 1;
    }

private:
    std::mutex m_mutex;
    T* m_object = nullptr;
};
