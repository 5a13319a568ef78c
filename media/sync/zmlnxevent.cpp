/*
 * An event built on a pthread mutex and condition variable. Set raises a flag under the mutex and
 * wakes waiters; Wait sleeps until the flag is up or the time is over and returns the flag. With
 * auto-reset, Wait also clears it, so one Set lets one waiter through; otherwise it stays up until
 * Reset.
 */
#include "zmlnxevent.h"

#include <ctime>

IZMEvent* CZMLNXEvent::NewInstance(uint32_t autoReset)
{
    return new (std::nothrow) CZMLNXEvent(autoReset);
}

CZMLNXEvent::CZMLNXEvent(uint32_t autoReset) : m_autoReset(autoReset == 1 ? 1 : 0)
{
    pthread_condattr_t cattr;
    pthread_condattr_init(&cattr);
    // Wait computes its deadline on the same clock, so changes to the wall clock do not stretch or
    // shorten a wait.
    pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &cattr);
    pthread_condattr_destroy(&cattr);

    pthread_mutexattr_t mattr;
    pthread_mutexattr_init(&mattr);
    pthread_mutexattr_settype(&mattr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &mattr);
    pthread_mutexattr_destroy(&mattr);
}

CZMLNXEvent::~CZMLNXEvent()
{
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

uint32_t CZMLNXEvent::Set()
{
    pthread_mutex_lock(&m_mutex);
    m_signalled = 1;
    if (m_autoReset)
        pthread_cond_signal(&m_cond);
    else
        pthread_cond_broadcast(&m_cond);
    pthread_mutex_unlock(&m_mutex);
    return 1;
}

uint32_t CZMLNXEvent::Reset()
{
    pthread_mutex_lock(&m_mutex);
    m_signalled = 0;
    pthread_mutex_unlock(&m_mutex);
    return 1;
}

uint32_t CZMLNXEvent::Check()
{
    pthread_mutex_lock(&m_mutex);
    const uint32_t s = m_signalled;
    pthread_mutex_unlock(&m_mutex);
    return s;
}

uint32_t CZMLNXEvent::WaitInfinite()
{
    return Wait(ZM_WAIT_INFINITE);
}

uint32_t CZMLNXEvent::Wait(uint64_t us)
{
    pthread_mutex_lock(&m_mutex);
    // A time of 0 only polls, yet unlike Check it still clears an auto-reset event.
    if (!m_signalled && us != 0) {
        if (us == ZM_WAIT_INFINITE || us >= kUnlimited) {
            while (!m_signalled)
                pthread_cond_wait(&m_cond, &m_mutex);
        } else {
            timespec deadline;
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += static_cast<time_t>(us / 1000000ULL);
            deadline.tv_nsec += static_cast<long>((us % 1000000ULL) * 1000ULL);
            // At 900000000 ns, a wait of 1300000 us gives 1200000000 ns, which carries into one
            // more second and 200000000 ns; pthread_cond_timedwait rejects larger nanosecond
            // values.
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            // Any answer but a wake-up (time-out or error) ends the wait:
            // an error would come back at once on every further turn.
            while (!m_signalled) {
                if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) != 0)
                    break;
            }
        }
    }
    // The flag decides, not the wait's return code, so a Set that arrives right at the time-out
    // still counts.
    const uint32_t result = m_signalled;
    if (m_autoReset)
        m_signalled = 0;
    pthread_mutex_unlock(&m_mutex);
    return result;
}
