/*
 * Holds the flags that limit TakeReaderJumps to one read-through until Forget clears them; the
 * source does the reading itself.
 */
#include "zmlineknowledge.h"

CZMLineKnowledge::CZMLineKnowledge(CZMLineKnowledge&& other) noexcept
    : m_source(other.m_source), m_readThrough(other.m_readThrough), m_walked(other.m_walked)
{
    other.Forget();
}

CZMLineKnowledge& CZMLineKnowledge::operator=(CZMLineKnowledge&& other) noexcept
{
    if (this != &other) {
        m_readThrough = other.m_readThrough;
        m_walked = other.m_walked;
        other.Forget();
    }
    return *this;
}

void CZMLineKnowledge::Forget()
{
    m_readThrough = false;
    m_walked = false;
}

bool CZMLineKnowledge::TakeReaderJumps(bool jumpsMet)
{
    if (!jumpsMet || !m_source->LineReadable() || m_source->LineMapped() || m_readThrough)
        return false;
    // Set before the reading, whatever comes of it, so a read-through that maps nothing is not
    // tried again at the next jump.
    m_readThrough = true;
    m_source->ReadLineThrough();
    return m_source->LineMapped();
}
