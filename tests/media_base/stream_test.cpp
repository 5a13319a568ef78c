// Byte streams over real files in a temporary folder.
#include "base/izmstream.h"
#include "stream/zmfile.h"
#include "stream/zmiofile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks two families of IZMStream: the file-backed ones made by CZMIOFile and CZMFile, and the
// callback-backed one whose handlers work on a Source's descriptor. Pattern makes content that can
// be computed from its offset, so comparing with Pattern(length, offset) proves both the bytes and
// the place they came from. Loops over kKinds hold both file implementations to the same
// expectations. Callback tests go through Wire, may then turn on buffering with SetBufferSize, and
// read through the config or its stream face. Handlers keep a raw pointer to the Source, so it
// must outlive the stream.
std::vector<uint8_t> Pattern(size_t n, size_t from = 0)
{
    std::vector<uint8_t> v(n);
    // The division by 251 breaks the 256-byte period that i * 7 alone would have: offset 0 gives
    // 0, but offset 256 gives 1792 + 1, which is 1 after the mask. Data delivered from 256 bytes
    // too early or too late therefore does not match.
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(((from + i) * 7 + (from + i) / 251) & 0xFF);
    return v;
}

// The folder and its contents go away with m_dir, so tests declare this first and the streams over
// its files are gone before it.
class TempFiles {
public:
    std::string Path(const char* name) const { return m_dir.filePath(name).toStdString(); }
    // Creates the file or replaces one of the same name, so loops can call it again with one name
    // to start from fresh content.
    std::string Make(const char* name, size_t bytes) const
    {
        const std::string p = Path(name);
        FILE* f = std::fopen(p.c_str(), "wb");
        const std::vector<uint8_t> data = Pattern(bytes);
        // An empty vector may have a null data pointer; the fopen above has already produced the
        // empty file.
        if (!data.empty())
            std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        return p;
    }
    std::string Dir() const { return m_dir.path().toStdString(); }

private:
    QTemporaryDir m_dir;
};

// Streams are reference counted, so the smart pointer gives back its reference instead of
// deleting. A refused open leaves it null, and unique_ptr then skips the call.
struct StreamRelease {
    void operator()(IZMStream* s) const { s->Release(); }
};
using StreamPtr = std::unique_ptr<IZMStream, StreamRelease>;

struct FileKind {
    const char* name;
    IZMStream* (*make)(const char*, uint32_t);
};
const FileKind kKinds[] = {{"descriptor", CZMIOFile::NewInstance}, {"stdio", CZMFile::NewInstance}};

TEST(FileStream, ReadModeLengthSeekAndRead)
{
    TempFiles tmp;
    const std::string path = tmp.Make("in.bin", 100000);
    for (const FileKind& k : kKinds) {
        // Mode 1 alone means writing; 0, 2 and the largest value must all give a reader.
        for (uint32_t mode : {0u, 2u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(k.name) + " mode " + std::to_string(mode));
            StreamPtr s(k.make(path.c_str(), mode));
            ASSERT_TRUE(s);
            EXPECT_EQ(s->GetLength(), 100000u);
            EXPECT_EQ(s->CanSeek(), 1u);
            std::vector<uint8_t> buf(1000);
            EXPECT_EQ(s->Read(buf.data(), 1000), 1000u);
            EXPECT_EQ(buf, Pattern(1000));
            EXPECT_EQ(s->GetPos(), 1000u);
            EXPECT_EQ(s->Seek(100001), 0u); // past the end: refused, position kept
            EXPECT_EQ(s->GetPos(), 1000u);
            EXPECT_EQ(s->Seek(54321), 1u);
            EXPECT_EQ(s->Read(buf.data(), 1000), 1000u);
            // Matching the pattern at 54321 shows that the seek moved the real read position and
            // not just the number GetPos reports.
            EXPECT_EQ(buf, Pattern(1000, 54321));
            // Exactly the length is still a valid position, where 100001 was refused; a read from
            // there delivers 0 bytes.
            EXPECT_EQ(s->Seek(100000), 1u);
            EXPECT_EQ(s->Read(buf.data(), 1000), 0u);
            EXPECT_EQ(s->Read(nullptr, 10), 0u);
            EXPECT_EQ(s->Write(buf.data(), 10), 0u); // read-only
            // For a reader, Reset rewinds and keeps the content; for a writer it truncates, as the
            // write mode test shows.
            EXPECT_EQ(s->Reset(), 1u);
            EXPECT_EQ(s->GetPos(), 0u);
            EXPECT_EQ(s->GetLength(), 100000u);
        }
    }
}

// A second reader reads the same bytes at a position of its own, even once
// the path names another file; a writer gives none.
TEST(FileStream, AnotherReaderOfTheSameBytes)
{
    TempFiles tmp;
    for (const FileKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        // Made anew for each kind, because the rename below leaves the 10-byte file under this
        // name.
        const std::string path = tmp.Make("first.bin", 100000);
        StreamPtr s(k.make(path.c_str(), 0));
        ASSERT_TRUE(s);
        // Moves the first reader off zero, so that a position shared by the two readers would
        // show.
        ASSERT_EQ(s->Seek(500), 1u);
        // The open stream keeps the old file while its path now names the 10-byte one. Opening the
        // path again would give length 10 instead of 100000.
        ASSERT_EQ(std::rename(tmp.Make("second.bin", 10).c_str(), path.c_str()), 0);
        StreamPtr other(s->OpenAnother());
        ASSERT_TRUE(other);
        EXPECT_EQ(other->GetLength(), 100000u);
        EXPECT_EQ(other->GetPos(), 0u);
        std::vector<uint8_t> buf(1000);
        EXPECT_EQ(other->Read(buf.data(), 1000), 1000u);
        EXPECT_EQ(buf, Pattern(1000));
        // Two descriptors duplicated from one another share an offset; then the 1000 bytes read
        // through the other stream would have moved this one too.
        EXPECT_EQ(s->GetPos(), 500u);
        EXPECT_EQ(s->Read(buf.data(), 1000), 1000u);
        EXPECT_EQ(buf, Pattern(1000, 500));

        StreamPtr writer(k.make(tmp.Path("out.bin").c_str(), 1));
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->OpenAnother(), nullptr);
    }
}

TEST(FileStream, WriteModeLengthGrowsAndResetTruncates)
{
    TempFiles tmp;
    for (const FileKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::string path = tmp.Make((std::string(k.name) + ".out").c_str(), 777); // truncated by open
        StreamPtr s(k.make(path.c_str(), 1));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetLength(), 0u);
        const std::vector<uint8_t> data = Pattern(5000);
        EXPECT_EQ(s->Write(data.data(), 10), 10u);
        // Bytes just written count at once, even if the implementation still holds them in a
        // buffer of its own.
        EXPECT_EQ(s->GetLength(), 10u);
        EXPECT_EQ(s->Write(data.data() + 10, 4990), 4990u);
        EXPECT_EQ(s->GetLength(), 5000u);
        EXPECT_EQ(s->GetPos(), 5000u);
        // The limit for a seek is the length written so far, so 5001 is refused after 5000 bytes.
        EXPECT_EQ(s->Seek(5001), 0u);
        EXPECT_EQ(s->Seek(100), 1u);
        EXPECT_EQ(s->GetLength(), 5000u); // measuring keeps the position
        EXPECT_EQ(s->GetPos(), 100u);
        std::vector<uint8_t> back(50);
        // A stream opened for writing can also read back what it wrote.
        EXPECT_EQ(s->Read(back.data(), 50), 50u);
        EXPECT_EQ(back, Pattern(50, 100));
        EXPECT_EQ(s->Reset(), 1u); // opens again for writing: truncated
        EXPECT_EQ(s->GetLength(), 0u);
        // Closes the stream before the file is measured, so nothing pending can change the size
        // afterwards.
        s.reset();
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
    }
}

TEST(FileStream, FactoryRefusals)
{
    TempFiles tmp;
    EXPECT_EQ(CZMBase::NewFile(nullptr, 0), nullptr);
    EXPECT_EQ(CZMBase::NewFile(nullptr, 1), nullptr);
    EXPECT_EQ(CZMBase::NewFile(tmp.Path("missing.bin").c_str(), 0), nullptr);
    // Missing parent folders are not created for a writer.
    EXPECT_EQ(CZMBase::NewFile(tmp.Path("no/such/dir/out.bin").c_str(), 1), nullptr);
    const std::string file = tmp.Make("file.bin", 16);
    // Only a regular file is read; writing also takes a character device,
    // which takes or refuses bytes at once. (Named pipes, which would make
    // the open wait, are tested with a watchdog in the path test.)
    const struct {
        const char* what;
        std::string path;
        uint32_t mode;
        bool opens;
    } cases[] = {
        {"missing file", tmp.Path("missing.bin"), 0, false},
        {"folder, reading", tmp.Dir(), 0, false},
        {"folder, writing", tmp.Dir(), 1, false},
        {"below a file", file + "/out.bin", 1, false},
        {"character device, reading", "/dev/null", 0, false},
        {"character device, writing", "/dev/null", 1, true},
        {"regular file, reading", file, 0, true},
    };
    for (const FileKind& k : kKinds) {
        for (const auto& c : cases) {
            StreamPtr s(k.make(c.path.c_str(), c.mode));
            EXPECT_EQ(s != nullptr, c.opens) << k.name << ", " << c.what;
        }
    }
}

// A system call that fails (-1) delivers nothing; it must not read as 4 GiB.
TEST(FileStream, FailingSystemCallsDeliverNothing)
{
    TempFiles tmp;
    const std::string file = tmp.Make("ro.bin", 64);
    // read() at address 0 of the process's own memory fails (EIO).
    StreamPtr unreadable(CZMBase::NewFile("/proc/self/mem", 0));
    // The kernel presents this entry as a regular file, so the open succeeds and the failure comes
    // only with the read at position 0.
    ASSERT_TRUE(unreadable);
    StreamPtr ro(CZMBase::NewFile(file.c_str(), 0)); // write() on a read-only descriptor fails
    uint8_t buf[16] = {};
    EXPECT_EQ(unreadable->Read(buf, sizeof buf), 0u);
    // Read returns 0 both at the end and on an error; this call tells the two apart.
    EXPECT_EQ(unreadable->ReadFailed(), 1u);
    EXPECT_EQ(ro->Write(buf, sizeof buf), 0u);
    EXPECT_EQ(ro->GetPos(), 0u);
}

// A caller's source over a real file, delivering at most maxPerCall bytes
// per read (short reads, as a network source does).
struct Source {
    // Stays -1 until Wire opens the file; the destructor then has nothing to close.
    int fd = -1;
    uint32_t maxPerCall = 0xFFFFFFFF;
    // Atomic because with buffering the handlers run on the reader thread while the test looks at
    // the counters.
    std::atomic<int> reads{0};
    // Counts requests for no bytes: they return 0, which the stream cannot tell from the end of
    // the source.
    std::atomic<int> zeroSizedReads{0};

    static uint32_t Read(void* u, uint8_t* buf, uint32_t size)
    {
        Source* s = static_cast<Source*>(u);
        ++s->reads;
        if (size == 0)
            ++s->zeroSizedReads;
        // With maxPerCall 7, a request for 1000 bytes gets at most 7.
        const ssize_t n = ::read(s->fd, buf, std::min(size, s->maxPerCall));
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    // Shares the descriptor's single offset with Read. After reading ahead, the stream must seek
    // back before it writes, or the bytes land too far on.
    static uint32_t Write(void* u, const uint8_t* data, uint32_t size)
    {
        const ssize_t n = ::write(static_cast<Source*>(u)->fd, data, size);
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    static uint32_t Seek(void* u, uint64_t pos)
    {
        return ::lseek(static_cast<Source*>(u)->fd, static_cast<off_t>(pos), SEEK_SET) >= 0 ? 1 : 0;
    }
    // Uses fstat because it leaves the offset alone; measuring by seeking to the end would disturb
    // the reads.
    static uint64_t Length(void* u)
    {
        struct stat st;
        return ::fstat(static_cast<Source*>(u)->fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    ~Source()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The file must exist already, since the open does not create it. The caller owns the one
// reference returned and gives it back through either face, while src has to stay in place until
// then.
IZMStreamConfig* Wire(Source& src, const std::string& path, bool withSeek = true)
{
    src.fd = ::open(path.c_str(), O_RDWR);
    IZMStreamConfig* c = CZMBase::NewStreamConfig();
    c->SetReadHandle(Source::Read, &src);
    c->SetWriteHandle(Source::Write, &src);
    if (withSeek)
        c->SetSeekHandle(Source::Seek, &src);
    c->SetGetLengthHandle(Source::Length, &src);
    return c;
}

// Only a read of 0 ends the loop normally; short reads are simply appended. The limit stops a
// stream that never reports its end. It is checked after appending, so the result can pass it by
// up to one step, and callers set it above the expected size to make surplus bytes visible.
std::vector<uint8_t> ReadAll(IZMStream* s, uint32_t step, size_t limit)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(step);
    for (;;) {
        const uint32_t n = s->Read(buf.data(), step);
        if (n == 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        if (out.size() > limit)
            break;
    }
    return out;
}

TEST(CallbackStream, WithoutHandlers)
{
    IZMStreamConfig* c = CZMBase::NewStreamConfig();
    uint8_t buf[4] = {};
    EXPECT_EQ(c->Read(buf, 4), 0u);
    EXPECT_EQ(c->Write(buf, 4), 0u);
    EXPECT_EQ(c->Seek(0), 0u);
    EXPECT_EQ(c->CanSeek(), 1u); // seekable by contract, even without a seek handler
    EXPECT_EQ(c->GetLength(), 0u);
    EXPECT_EQ(c->GetPos(), 0u);
    // Reset succeeds here although Seek(0) has just failed.
    EXPECT_EQ(c->Reset(), 1u);
    EXPECT_EQ(c->Release(), 0);
}

TEST(CallbackStream, UnbufferedThroughBothFaces)
{
    TempFiles tmp;
    const std::string path = tmp.Make("cb.bin", 10000);
    Source src;
    IZMStreamConfig* c = Wire(src, path);
    // GetStream adds no reference: the single Release at the end brings the count to 0.
    IZMStream* s = c->GetStream();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetLength(), 10000u);
    std::vector<uint8_t> buf(300);
    EXPECT_EQ(s->Read(buf.data(), 300), 300u);
    EXPECT_EQ(buf, Pattern(300));
    // Both faces share one position: this read continues at 300, where the other face stopped, and
    // both then report 600.
    EXPECT_EQ(c->Read(buf.data(), 300), 300u);
    EXPECT_EQ(buf, Pattern(300, 300));
    EXPECT_EQ(s->GetPos(), 600u);
    EXPECT_EQ(c->GetPos(), 600u);
    EXPECT_EQ(s->Seek(9900), 1u);
    // Only 100 bytes lie between 9900 and the end at 10000, so the read comes back short.
    EXPECT_EQ(s->Read(buf.data(), 300), 100u);
    EXPECT_EQ(s->GetPos(), 10000u);
    EXPECT_EQ(s->Release(), 0);
}

TEST(CallbackStream, SeekWithoutHandlerFailsButCanSeekStaysOne)
{
    TempFiles tmp;
    const std::string path = tmp.Make("ns.bin", 100);
    Source src;
    IZMStreamConfig* c = Wire(src, path, false);
    EXPECT_EQ(c->GetStream()->CanSeek(), 1u);
    EXPECT_EQ(c->GetStream()->Seek(10), 0u);
    EXPECT_EQ(c->GetPos(), 0u);
    c->Release();
}

// The whole file arrives, byte for byte, whatever the ring size, the size of
// the caller's reads and how little the source delivers per call.
TEST(CallbackStream, BufferedReadingDeliversTheWholeSource)
{
    // ring is the buffer size given to the stream, maxPerCall caps what the source delivers per
    // call, and step is the size of the caller's reads.
    struct Case {
        const char* name;
        uint32_t ring;
        uint32_t maxPerCall;
        uint32_t step;
        size_t fileSize;
    };
    const Case cases[] = {
        {"large ring, full reads", 1 << 20, 0xFFFFFFFF, 4096, 200000},
        {"ring smaller than a chunk", 1000, 0xFFFFFFFF, 333, 50000},
        {"short reads from the source", 4096, 7, 1000, 30000},
        {"one byte per source call", 64, 1, 100, 3000},
        {"caller reads more than the ring", 100, 37, 5000, 20011},
        {"empty source", 4096, 0xFFFFFFFF, 100, 0},
    };
    TempFiles tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.Make("buf.bin", c.fileSize);
        Source src;
        src.maxPerCall = c.maxPerCall;
        IZMStreamConfig* cfg = Wire(src, path);
        ASSERT_EQ(cfg->SetBufferSize(c.ring), 1u);
        IZMStream* s = cfg->GetStream();
        // Ten bytes of slack let surplus data show up as a wrong size instead of being cut off.
        const std::vector<uint8_t> got = ReadAll(s, c.step, c.fileSize + 10);
        EXPECT_EQ(got.size(), c.fileSize);
        EXPECT_TRUE(got == Pattern(c.fileSize));
        EXPECT_EQ(s->GetPos(), c.fileSize);
        uint8_t b;
        EXPECT_EQ(s->Read(&b, 1), 0u); // the end stays the end
        // A reader facing a full ring must wait for room; asking for 0 bytes would look like the
        // end and cut the data short.
        EXPECT_EQ(src.zeroSizedReads.load(), 0);
        EXPECT_EQ(s->Release(), 0);
    }
}

TEST(CallbackStream, UnbufferingContinuesAtTheLogicalPosition)
{
    TempFiles tmp;
    const std::string path = tmp.Make("ub.bin", 100000);
    Source src;
    IZMStreamConfig* c = Wire(src, path);
    c->SetBufferSize(8192);
    std::vector<uint8_t> buf(100);
    EXPECT_EQ(c->Read(buf.data(), 100), 100u); // the reader has read far ahead
    // The source's offset is already past 100 by the bytes read ahead. Those are dropped, so the
    // source has to be moved back to 100 before direct reading goes on.
    EXPECT_EQ(c->SetBufferSize(0), 1u);
    EXPECT_EQ(c->Read(buf.data(), 50), 50u);
    EXPECT_EQ(buf[0], Pattern(1, 100)[0]);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 50, Pattern(50, 100).begin()));
    EXPECT_EQ(c->GetPos(), 150u);
    // And buffered again from there.
    EXPECT_EQ(c->SetBufferSize(1000), 1u);
    EXPECT_EQ(c->Read(buf.data(), 100), 100u);
    EXPECT_EQ(buf, Pattern(100, 150));
    c->Release();
}

TEST(CallbackStream, SeekAndWriteWhileBuffered)
{
    TempFiles tmp;
    const std::string path = tmp.Make("sw.bin", 50000);
    Source src;
    IZMStreamConfig* c = Wire(src, path);
    c->SetBufferSize(4096);
    IZMStream* s = c->GetStream();
    std::vector<uint8_t> buf(100);
    EXPECT_EQ(s->Read(buf.data(), 100), 100u);
    // 40000 lies far beyond what a 4096-byte ring can hold after 100 bytes, so the buffered data
    // must be discarded and reading restarted there.
    EXPECT_EQ(s->Seek(40000), 1u);
    EXPECT_EQ(s->Read(buf.data(), 100), 100u);
    EXPECT_EQ(buf, Pattern(100, 40000));
    EXPECT_EQ(s->Seek(0), 1u);
    EXPECT_EQ(s->Read(buf.data(), 100), 100u);
    EXPECT_EQ(buf, Pattern(100));
    // A write lands at the logical position, not where the reader got to.
    const uint8_t marks[4] = {'M', 'A', 'R', 'K'};
    EXPECT_EQ(s->Write(marks, 4), 4u);
    EXPECT_EQ(s->GetPos(), 104u);
    // The write replaced bytes 100 to 103, so reading goes on at 104 and must not deliver old
    // buffered bytes from 100.
    EXPECT_EQ(s->Read(buf.data(), 10), 10u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 10, Pattern(10, 104).begin()));
    s->Release();
    std::vector<uint8_t> file(50000);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(std::fread(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
    EXPECT_EQ(std::memcmp(file.data() + 100, "MARK", 4), 0);
    // The byte just before the marks is unchanged, so the write did not start early.
    EXPECT_EQ(file[99], Pattern(1, 99)[0]);
}

// Once the reader has met the end of the source, a seek brings it back to life.
TEST(CallbackStream, SeekAfterTheEndRestartsTheReader)
{
    TempFiles tmp;
    const std::string path = tmp.Make("end.bin", 3000);
    Source src;
    // The 3000 bytes take at least six source calls, and one more returns 0. The ring is larger
    // than the file, so the reader can meet the end before the caller does.
    src.maxPerCall = 500;
    IZMStreamConfig* c = Wire(src, path);
    c->SetBufferSize(8192);
    IZMStream* s = c->GetStream();
    EXPECT_EQ(ReadAll(s, 700, 4000), Pattern(3000));
    // Goes to the start, near the end and back again; from 2500 only 500 bytes remain, from 1
    // there are 2999.
    for (uint64_t at : {0ULL, 2500ULL, 1ULL}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(s->Seek(at), 1u);
        EXPECT_EQ(ReadAll(s, 256, 4000), Pattern(3000 - at, at));
        EXPECT_EQ(s->GetPos(), 3000u);
    }
    s->Release();
}

// Either face may hold the last reference; a live reader thread goes with it.
TEST(CallbackStream, ReleasedThroughEitherFace)
{
    TempFiles tmp;
    const std::string path = tmp.Make("rel.bin", 100000);
    struct Case {
        const char* name;
        bool streamFaceFirst;
        bool buffered;
    };
    const Case cases[] = {
        {"config then stream", false, false},
        {"stream then config", true, false},
        {"config then stream, reader alive", false, true},
        {"stream then config, reader alive", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src;
        IZMStreamConfig* cfg = Wire(src, path);
        if (c.buffered)
            cfg->SetBufferSize(1000);
        IZMStream* s = cfg->GetStream();
        uint8_t b[10];
        EXPECT_EQ(s->Read(b, 10), 10u);
        // The count is common to both faces: a reference added through the stream is one the
        // config can give back.
        EXPECT_EQ(s->AddRef(), 2);
        if (c.streamFaceFirst) {
            EXPECT_EQ(s->Release(), 1);
            EXPECT_EQ(cfg->GetPos(), 10u); // still alive
            EXPECT_EQ(cfg->Release(), 0);
        } else {
            EXPECT_EQ(cfg->Release(), 1);
            EXPECT_EQ(s->GetPos(), 10u);
            EXPECT_EQ(s->Release(), 0);
        }
    }
    // The stream face alone, as pipelines hold it.
    Source src;
    // The config pointer is not kept; releasing the stream face alone must end the whole object.
    IZMStream* only = Wire(src, path)->GetStream();
    EXPECT_EQ(only->Release(), 0);
}

} // namespace
