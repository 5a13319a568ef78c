#include "zmstreamconfig.h"

#include "base/izmsync.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
// The caller's poll while the reader has nothing yet: real time, not the
// replaceable engine clock.
void PollPause()
{
    timespec ts{0, 5000 * 1000};
    nanosleep(&ts, nullptr);
}
} // namespace

struct CZMStreamConfig::ReadRequest {
    CZMStreamConfig* self;
    uint8_t* destination;
    uint32_t size;
    uint32_t copied;
};

IZMStreamConfig* CZMStreamConfig::NewInstance()
{
    return new (std::nothrow) CZMStreamConfig();
}

CZMStreamConfig::~CZMStreamConfig()
{
    Reset();
    std::free(m_ring);
}

int32_t CZMStreamConfig::AddRef()
{
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t CZMStreamConfig::Release()
{
    const int32_t n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

IZMStream* CZMStreamConfig::GetStream()
{
    return this;
}

uint32_t CZMStreamConfig::SetBufferSize(uint32_t size)
{
    if (size == m_bufferSize)
        return 1;
    if (m_reader) {
        // The reader has read ahead: put the source back at the logical position.
        Reset();
        Seek(m_position);
    }
    std::free(m_ring);
    m_ring = nullptr;
    m_bufferSize = 0;
    m_readOffset = m_filled = 0;
    if (size == 0)
        return 1;
    m_ring = static_cast<uint8_t*>(std::malloc(size));
    if (!m_ring)
        return 0;
    m_bufferSize = size;
    return 1;
}

uint32_t CZMStreamConfig::SetReadHandle(ZMReadHandle fn, void* user)
{
    m_readFn = fn;
    m_readUser = user;
    return 1;
}

uint32_t CZMStreamConfig::SetWriteHandle(ZMWriteHandle fn, void* user)
{
    m_writeFn = fn;
    m_writeUser = user;
    return 1;
}

uint32_t CZMStreamConfig::SetSeekHandle(ZMSeekHandle fn, void* user)
{
    m_seekFn = fn;
    m_seekUser = user;
    return 1;
}

uint32_t CZMStreamConfig::SetGetLengthHandle(ZMGetLengthHandle fn, void* user)
{
    m_lengthFn = fn;
    m_lengthUser = user;
    return 1;
}

uint32_t CZMStreamConfig::Read(uint8_t* buffer, uint32_t size)
{
    if (!m_readFn)
        return 0;
    uint32_t n;
    if (m_bufferSize == 0)
        n = std::min(m_readFn(m_readUser, buffer, size), size);
    else
        n = ReadBuffered(buffer, size);
    m_position += n;
    return n;
}

// While the reader lives, a read returns only when the full count has been
// delivered; once it has finished (end of data or error), what the ring
// still holds is delivered on the caller's thread.
uint32_t CZMStreamConfig::ReadBuffered(uint8_t* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    if (!m_reader) {
        m_reader = CZMBase::NewThread(&CZMStreamConfig::ThreadRead, nullptr, nullptr, this, 2);
        if (!m_reader)
            return 0;
        m_reader->Start();
    }
    uint32_t done = 0;
    while (done < size) {
        ReadRequest request{this, buffer + done, size - done, 0};
        if (m_reader->Command(ZM_CMD_RUN, &CZMStreamConfig::ReadCommandFn, &request) != 1) {
            done += ReadCommand(buffer + done, size - done);
            break;
        }
        if (request.copied > 0)
            done += request.copied;
        else
            PollPause();
    }
    return done;
}

uint32_t CZMStreamConfig::ReadCommandFn(void* request)
{
    ReadRequest* r = static_cast<ReadRequest*>(request);
    r->copied = r->self->ReadCommand(r->destination, r->size);
    return 1;
}

uint32_t CZMStreamConfig::ReadCommand(uint8_t* destination, uint32_t size)
{
    if (m_filled == 0 || !m_ring)
        return 0;
    const uint32_t n = std::min(m_filled, size);
    const uint32_t first = std::min(n, m_bufferSize - m_readOffset);
    std::memcpy(destination, m_ring + m_readOffset, first);
    if (n > first)
        std::memcpy(destination + first, m_ring, n - first);
    m_readOffset = (m_readOffset + n) % m_bufferSize;
    m_filled -= n;
    return n;
}

// One turn of the reader: fill the free space after the write offset. Only a
// read of nothing ends the reader (end of data or error); a short read is
// kept and the next turn asks again.
uint32_t CZMStreamConfig::ThreadRead(void* user)
{
    CZMStreamConfig* self = static_cast<CZMStreamConfig*>(user);
    if (!self->m_readFn)
        return 0;
    if (self->m_filled >= self->m_bufferSize) {
        self->m_reader->SetNextWaitTime(10000000);
        return 1;
    }
    const uint32_t w = (self->m_readOffset + self->m_filled) % self->m_bufferSize;
    // An empty ring has w == readOffset: the free space runs to the ring's end.
    uint32_t chunk = w >= self->m_readOffset ? self->m_bufferSize - w : self->m_readOffset - w;
    chunk = std::min(chunk, kChunk);
    const uint32_t got = std::min(self->m_readFn(self->m_readUser, self->m_ring + w, chunk), chunk);
    if (got == 0)
        return 0;
    self->m_filled += got;
    return 1;
}

uint32_t CZMStreamConfig::Write(const uint8_t* data, uint32_t size)
{
    if (!m_writeFn)
        return 0;
    if (m_reader) {
        Reset();
        Seek(m_position);
    }
    const uint32_t n = std::min(m_writeFn(m_writeUser, data, size), size);
    m_position += n;
    return n;
}

uint32_t CZMStreamConfig::Seek(uint64_t position)
{
    if (!m_seekFn)
        return 0;
    if (m_reader)
        m_reader->Pause();
    const uint32_t result = m_seekFn(m_seekUser, position);
    if (result == 1) {
        m_position = position;
        m_readOffset = m_filled = 0;
    }
    if (m_reader) {
        m_reader->Reset();
        m_reader->Start();
    }
    return result;
}

uint64_t CZMStreamConfig::GetLength()
{
    return m_lengthFn ? m_lengthFn(m_lengthUser) : 0;
}

uint64_t CZMStreamConfig::GetPos()
{
    return m_position;
}

uint32_t CZMStreamConfig::CanSeek()
{
    return 1;
}

uint32_t CZMStreamConfig::Reset()
{
    if (m_reader) {
        m_reader->Release(); // stops and joins the reader
        m_reader = nullptr;
    }
    m_readOffset = m_filled = 0;
    return 1;
}

uint32_t CZMStreamConfig::ResetCommand()
{
    m_readOffset = m_filled = 0;
    return 1;
}
