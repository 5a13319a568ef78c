/*
 * Serves a byte range of a shared stream by borrowing its position for the length of a Read. Seek
 * moves m_pos alone, so trouble in the shared stream shows only when Read goes there. OpenAnother
 * gives the same range over a stream of its own.
 */
#include "zmstreamwindow.h"

#include <algorithm>

CZMStreamWindow::CZMStreamWindow(IZMStream* whole, uint64_t from, uint64_t to)
    : m_whole(whole), m_from(from), m_to(to)
{
    m_whole->AddRef();
    // A length of 0 leaves `to` as given. With a length of 1000, [900, 2000) becomes [900, 1000),
    // and a start past the end gives an empty window.
    const uint64_t length = m_whole->GetLength();
    if (length > 0)
        m_to = std::min(m_to, length);
    m_from = std::min(m_from, m_to);
}

CZMStreamWindow::~CZMStreamWindow()
{
    m_whole->Release();
}

uint32_t CZMStreamWindow::Read(uint8_t* buffer, uint32_t size)
{
    m_readFailed = 0;
    const uint64_t left = m_pos < GetLength() ? GetLength() - m_pos : 0;
    if (!buffer || size == 0 || left == 0)
        return 0;
    const uint64_t resume = m_whole->GetPos();
    if (m_whole->Seek(m_from + m_pos) != 1) {
        m_readFailed = 1;
        return 0;
    }
    const uint32_t n = m_whole->Read(buffer, static_cast<uint32_t>(std::min<uint64_t>(size, left)));
    m_readFailed = n == 0 ? m_whole->ReadFailed() : 0;
    m_whole->Seek(resume);
    m_pos += std::min<uint64_t>(n, left);
    return n;
}

uint32_t CZMStreamWindow::Seek(uint64_t position)
{
    if (position > GetLength())
        return 0;
    m_pos = position;
    return 1;
}

IZMStream* CZMStreamWindow::OpenAnother()
{
    IZMStream* other = m_whole->OpenAnother();
    if (!other)
        return nullptr;
    IZMStream* window = new (std::nothrow) CZMStreamWindow(other, m_from, m_to);
    // The window took its own reference, so the one from OpenAnother is given back, whether or not
    // the window was made.
    other->Release();
    return window;
}
