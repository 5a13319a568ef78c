/*
 * A worker thread fills m_holding, and joining it makes the result readable without a lock.
 */
#include "zminputcount.h"

#include "base/izmstream.h"
#include "count/zmpacketcount.h"
#include "count/zmtscount.h"

CZMInputCount::CZMInputCount(IZMStream* own, std::vector<int> readIds, int soundPlace)
    : m_own(own), m_readIds(std::move(readIds)), m_soundPlace(soundPlace), m_thread([this] { Run(); })
{
}

CZMInputCount::~CZMInputCount()
{
    // Set before the join, since the packet loop polls it to end early.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_own)
        m_own->Release();
}

void CZMInputCount::Run()
{
    if (!m_own)
        return;
    // ZMCountPackets overwrites m_holding, so nothing from a failed TS count stays.
    if (!ZMCountTs(m_own, m_stop, &m_holding, m_readIds))
        ZMCountPackets(m_own, m_stop, &m_holding, m_soundPlace);
}

const ZMInputHolding& CZMInputCount::Holding()
{
    if (!m_joined && m_thread.joinable())
        m_thread.join();
    m_joined = true;
    return m_holding;
}
