/*
 * Makes the packet queue for callers that know only its interface.
 */
#include "zmqueue.h"

IZMQueue* CZMBase::NewQueue()
{
    return CZMQueue::NewInstance();
}
