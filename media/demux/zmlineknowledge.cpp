#include "zmlineknowledge.h"

#include "base/zmbase.h"
#include "demux/zmlinescout.h"

#include <limits>
#include <utility>

namespace {

int64_t LineTime(uint64_t line)
{
    return line > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                             : static_cast<int64_t>(line);
}

} // namespace

CZMLineKnowledge::CZMLineKnowledge(Source& source) : m_source(&source) {}

CZMLineKnowledge::~CZMLineKnowledge() = default;

CZMLineKnowledge::CZMLineKnowledge(CZMLineKnowledge&& other) noexcept
    : m_source(other.m_source), m_readThrough(other.m_readThrough), m_aheadAsked(other.m_aheadAsked),
      m_walked(other.m_walked), m_scoutLeftOff(other.m_scoutLeftOff),
      m_scout(std::move(other.m_scout))
{
    other.Forget();
}

CZMLineKnowledge& CZMLineKnowledge::operator=(CZMLineKnowledge&& other) noexcept
{
    if (this != &other) {
        m_readThrough = other.m_readThrough;
        m_aheadAsked = other.m_aheadAsked;
        m_walked = other.m_walked;
        m_scoutLeftOff = other.m_scoutLeftOff;
        m_scout = std::move(other.m_scout);
        other.Forget();
    }
    return *this;
}

void CZMLineKnowledge::Forget()
{
    m_scout.reset();
    m_readThrough = false;
    m_aheadAsked = false;
    m_walked = false;
    m_scoutLeftOff = false;
}

bool CZMLineKnowledge::SteadySoFar() const
{
    return m_scout && !m_scout->LeftOff();
}

CZMLineKnowledge::Landing CZMLineKnowledge::FileTimesLanding(uint64_t line)
{
    if (m_scout) {
        if (m_scout->SteadyPast(LineTime(line)))
            return Landing::kStands;
        if (m_scout->LeftOff())
            return Landing::kMoves;
        if (!m_scout->Done())
            return Landing::kNotYet;
        TakeScouted();
    }
    return m_scoutLeftOff ? Landing::kMoves : Landing::kStands;
}

bool CZMLineKnowledge::AheadWanted() const
{
    return m_source->LineReadable() && !m_source->LineMapped() && !m_readThrough && !m_aheadAsked && !m_walked &&
           m_source->LineMayJump();
}

void CZMLineKnowledge::ScoutBeside()
{
    if (m_scout || !AheadWanted())
        return;
    m_scout = m_source->NewLineScout();
    if (m_scout)
        m_aheadAsked = true;
}

bool CZMLineKnowledge::Knows(uint64_t line)
{
    if (!m_scout)
        return true;
    if (m_scout->Done()) {
        TakeScouted();
        return true;
    }
    return m_scout->Knows(LineTime(line));
}

bool CZMLineKnowledge::KnowTo(uint64_t line)
{
    if (m_source->LineMapped())
        return false;
    if (!m_scout) {
        if (!AheadWanted())
            return false;
        m_aheadAsked = true;
        return ReadThrough();
    }
    m_scout->WaitFor(LineTime(line));
    if (m_scout->Done())
        TakeScouted();
    return m_source->LineMapped();
}

bool CZMLineKnowledge::TakeReaderJumps(bool jumpsMet)
{
    if (m_source->LineMapped())
        return false;
    if (Knows(ZM_NOTIME) && m_source->LineMapped())
        return true;
    return jumpsMet && ReadThrough();
}

bool CZMLineKnowledge::ReadThrough()
{
    if (m_scout) {
        m_scout->WaitFor(std::numeric_limits<int64_t>::max());
        TakeScouted();
    }
    if (!m_source->LineReadable() || m_source->LineMapped() || m_readThrough)
        return m_source->LineMapped();
    m_readThrough = true;
    m_source->ReadLineThrough();
    return m_source->LineMapped();
}

void CZMLineKnowledge::TakeScouted()
{
    const std::unique_ptr<CZMLineScout> scout = std::move(m_scout);
    m_scoutLeftOff = scout->LeftOff();
    if (!m_source->LineReadable())
        return;
    if (m_source->LineMapped() || m_readThrough)
        return;
    m_readThrough = true;
    if (scout->Pieces().HasJumps())
        m_source->TakeLine(scout->Pieces());
}
