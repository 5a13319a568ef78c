#pragma once
#include "base/izmstream.h"

#include <atomic>

// A stream over four caller callbacks (read, write, seek, length). With a
// buffer size set, a reader thread reads ahead into a ring buffer and reads
// are served from it. The object has two faces (IZMStreamConfig and
// IZMStream) that share one reference count.
class CZMStreamConfig : public IZMStreamConfig, public IZMStream {
public:
    static IZMStreamConfig* NewInstance();

    int32_t AddRef() override;
    int32_t Release() override;

    IZMStream* GetStream() override;
    uint32_t SetBufferSize(uint32_t size) override;
    uint32_t SetReadHandle(ZMReadHandle fn, void* user) override;
    uint32_t SetWriteHandle(ZMWriteHandle fn, void* user) override;
    uint32_t SetSeekHandle(ZMSeekHandle fn, void* user) override;
    uint32_t SetGetLengthHandle(ZMGetLengthHandle fn, void* user) override;
    uint32_t Read(uint8_t* buffer, uint32_t size) override;
    uint32_t Write(const uint8_t* data, uint32_t size) override;
    uint32_t Seek(uint64_t position) override;
    uint64_t GetLength() override;
    uint64_t GetPos() override;
    uint32_t CanSeek() override;
    uint32_t Reset() override;

    // Empties the ring.
    uint32_t ResetCommand();

    // Most bytes one turn of the reader asks the source for.
    static constexpr uint32_t kChunk = 0x8000;

protected:
    CZMStreamConfig() = default;
    ~CZMStreamConfig() override;

private:
    struct ReadRequest;
    static uint32_t ThreadRead(void* self);
    static uint32_t ReadCommandFn(void* request);
    uint32_t ReadCommand(uint8_t* destination, uint32_t size);
    uint32_t ReadBuffered(uint8_t* buffer, uint32_t size);

    std::atomic<int32_t> m_refs{1};
    ZMReadHandle m_readFn = nullptr;
    void* m_readUser = nullptr;
    ZMWriteHandle m_writeFn = nullptr;
    void* m_writeUser = nullptr;
    ZMSeekHandle m_seekFn = nullptr;
    void* m_seekUser = nullptr;
    ZMGetLengthHandle m_lengthFn = nullptr;
    void* m_lengthUser = nullptr;
    uint64_t m_position = 0;
    IZMThread* m_reader = nullptr;
    uint8_t* m_ring = nullptr;
    uint32_t m_bufferSize = 0;
    uint32_t m_readOffset = 0;
    uint32_t m_filled = 0;
};
