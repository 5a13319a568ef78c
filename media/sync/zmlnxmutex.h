#pragma once
#include "base/izmsync.h"

#include <pthread.h>

// Recursive POSIX mutex: the owner may lock again; each lock needs its unlock.
class CZMLNXMutex : public CZMObject<IZMMutex> {
public:
    static IZMMutex* NewInstance();

    CZMLNXMutex();
    uint32_t Lock() override;
    uint32_t Trylock() override;
    uint32_t Unlock() override;

protected:
    ~CZMLNXMutex() override;

private:
    pthread_mutex_t m_mutex;
};
