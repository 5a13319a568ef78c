// A source that fails while it is read is not the end of the input: the
// conversion of what came before it is not reported as a whole file.
#include "base/izmstream.h"
#include "codecconfig/izmcodecconfig.h"
#include "demux/izmdemuxer.h"
#include "pipeline/izmconverter.h"
#include "pipeline/izmmerger.h"
#include "pipeline_support.h"
#include "test_environment.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace pipetest;

namespace {

// A file that stops delivering after `limit` bytes and says it failed.
class FailingSource : public CZMObject<IZMStream> {
public:
    // A failed open leaves m_file null, and the other methods pass it straight to the C library,
    // so check ok() before calling them. A limit of 0 makes a source that delivers nothing but can
    // still be asked for its length.
    FailingSource(const QString& path, uint64_t limit) : m_file(fopen(path.toUtf8().constData(), "rb")), m_limit(limit) {}
    bool ok() const { return m_file != nullptr; }

    uint32_t Read(uint8_t* buffer, uint32_t size) override
    {
        const uint64_t pos = GetPos();
        // A read that crosses the limit is cut short, and one at or past it gets nothing. With a
        // limit of 600, a 64-byte read at 580 delivers 20 bytes and the next one none.
        const uint64_t allowed = pos >= m_limit ? 0 : std::min<uint64_t>(size, m_limit - pos);
        const size_t got = allowed ? fread(buffer, 1, allowed, m_file) : 0;
        // Only an empty read short of the file's real end counts as a failure. In a file of 1000
        // bytes limited to 600, the empty read at 600 sets this to 1; with a limit of 2000, the
        // empty read at 1000 leaves it 0.
        m_failed = got == 0 && pos < GetLength() ? 1 : 0;
        return static_cast<uint32_t>(got);
    }
    uint32_t Write(const uint8_t*, uint32_t) override { return 0; }
    // Seeking past the limit is allowed; it is the next Read there that fails. fseek answers 0 on
    // success, hence the comparison.
    uint32_t Seek(uint64_t position) override { return fseek(m_file, static_cast<long>(position), SEEK_SET) == 0; }
    // Gives the real length whatever the limit, so the source promises more than it delivers. Read
    // calls this after taking its bytes, so the position has to be put back or the next read would
    // start at the end.
    uint64_t GetLength() override
    {
        const long here = ftell(m_file);
        fseek(m_file, 0, SEEK_END);
        const long end = ftell(m_file);
        fseek(m_file, here, SEEK_SET);
        return static_cast<uint64_t>(end);
    }
    uint64_t GetPos() override { return static_cast<uint64_t>(ftell(m_file)); }
    uint32_t CanSeek() override { return 1; }
    uint32_t Reset() override { return 1; }
    uint32_t ReadFailed() override { return m_failed; }

protected:
    ~FailingSource() override
    {
        if (m_file)
            fclose(m_file);
    }

private:
    FILE* m_file;
    uint64_t m_limit;
    // Outcome of the latest Read alone: each Read overwrites it, and Seek leaves it as it was.
    uint32_t m_failed = 0;
};

TEST(ReadFailure, FilesTellAFailedReadFromTheEnd)
{
    uint8_t buffer[64];
    CZMRef<IZMStream> file(CZMBase::NewFile(testsupport::fixturePath("tone.wav").toUtf8().constData(), 0));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->Seek(file->GetLength()), 1u);
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(file->ReadFailed(), 0u) << "the end is not a failure";
    // Reading the process's own memory at address 0 fails with EIO.
    CZMRef<IZMStream> failing(CZMBase::NewFile("/proc/self/mem", 0));
    if (!failing)
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    // Both files answer 0 bytes here, so ReadFailed is all that separates a failure from the end.
    EXPECT_EQ(failing->Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(failing->ReadFailed(), 1u);
}

TEST(ReadFailure, DemuxerTellsAFailingSourceFromTheEnd)
{
    const QString clip = testsupport::fixturePath("clip.mkv");
    const struct {
        double share;
        // A share of 2.0 puts the limit beyond the end of the file, so nothing is cut: the control
        // case for 0.6.
        uint32_t endedByError;
    } cases[] = {{0.6, 1}, {2.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        CZMRef<FailingSource> source(new FailingSource(clip, 0));
        ASSERT_TRUE(source->ok());
        // The first source only measures the file. The argument is evaluated before reset lets go
        // of the old object, so its length can still be read here.
        source.reset(new FailingSource(clip, static_cast<uint64_t>(source->GetLength() * c.share)));
        CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(source.get()));
        ASSERT_TRUE(demuxer);
        int packets = 0;
        while (void* pkt = demuxer->GetPacket()) {
            CZMBase::FreePacket(pkt);
            ++packets;
        }
        // Packets must arrive first, which shows the source failed midway and not at its start.
        EXPECT_GT(packets, 0);
        EXPECT_EQ(demuxer->EndedByError(), c.endedByError);
        EXPECT_EQ(demuxer->EndedByReadFailure(), c.endedByError) << "the source failed, it was not cut";
        EXPECT_EQ(demuxer->Seek(0), 1u);
        EXPECT_EQ(demuxer->EndedByError(), 0u) << "a seek starts over";
        EXPECT_EQ(demuxer->EndedByReadFailure(), 0u);
    }
}

TEST(ReadFailure, ConversionOfAFailingSourceIsNotWhole)
{
    const QString clip = testsupport::fixturePath("clip.mkv");
    const struct {
        double share;
        uint32_t expectedStop;
    } cases[] = {{0.6, 0}, {2.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        CZMRef<FailingSource> probe(new FailingSource(clip, 0));
        ASSERT_TRUE(probe->ok());
        CZMRef<FailingSource> source(new FailingSource(clip, static_cast<uint64_t>(probe->GetLength() * c.share)));
        const QString outPath = ScratchPath("read_failure.mkv");
        CZMRef<IZMStream> out(CZMBase::NewFile(outPath.toUtf8().constData(), 1));
        ASSERT_TRUE(out);
        CZMRef<IZMConverter> converter(CZMBase::NewConverter(0x1B));
        ASSERT_EQ(converter->Open(source.get(), out.get(), "matroska", nullptr, nullptr, nullptr), 1u);
        ASSERT_EQ(converter->Start(), 1u);
        // Waits at most 6000 times 10 ms, one minute, so a conversion that hangs fails the
        // assertion below.
        for (int i = 0; i < 6000 && converter->IsCompleted() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Completed means only that the run has ended, and is expected for the failing source too;
        // Stop tells whether the output is whole.
        ASSERT_EQ(converter->IsCompleted(), 1u);
        EXPECT_EQ(converter->Stop(), c.expectedStop);
        EXPECT_EQ(converter->Stop(), c.expectedStop) << "asked again, the same answer";
        // The two answers are opposites: Stop 0 goes with a failed read 1, and Stop 1 with 0.
        EXPECT_EQ(converter->InputReadFailed(), 1 - c.expectedStop) << "the cause is the failing source";
        converter->Close();
    }
}

// A merger task whose input failed while being read leaves the output not
// whole, even when a later task converts to its end.
TEST(ReadFailure, MergeOfAFailingSourceIsNotWhole)
{
    const QString clip = testsupport::fixturePath("clip.mkv");
    const struct {
        double share; // of the first task's input that can be read
        uint32_t expectedStop;
    } cases[] = {{0.6, 0}, {2.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        CZMRef<FailingSource> probe(new FailingSource(clip, 0));
        ASSERT_TRUE(probe->ok());
        CZMRef<FailingSource> first(new FailingSource(clip, static_cast<uint64_t>(probe->GetLength() * c.share)));
        // A limit equal to the length never causes a failure, so the first task alone decides the
        // result.
        CZMRef<FailingSource> second(new FailingSource(clip, probe->GetLength()));
        const QString outPath = ScratchPath("read_failure_merged.mkv");
        CZMRef<IZMStream> out(CZMBase::NewFile(outPath.toUtf8().constData(), 1));
        ASSERT_TRUE(out);
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoFormat(AV_CODEC_ID_FFV1);
        cfg->SetVideoSize(160, 120);
        cfg->SetVideoFrameRate(25, 1);
        CZMRef<IZMMerger> merger(CZMBase::NewMerger(0x1));
        ASSERT_EQ(merger->Open(out.get(), "matroska", cfg->GetVideoConfig(), nullptr, nullptr), 1u);
        ASSERT_EQ(merger->Start(), 1u);
        // The second task is added only once the first has completed, so the good input is
        // converted after the failure. The loop borrows plain pointers; first and second hold the
        // sources until after Close.
        for (FailingSource* in : {first.get(), second.get()}) {
            ASSERT_EQ(merger->AddTask(in, 0, 0, nullptr, nullptr, nullptr), 1u);
            for (int i = 0; i < 6000 && merger->IsCompleted() != 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(merger->IsCompleted(), 1u);
        }
        EXPECT_EQ(merger->Stop(), c.expectedStop);
        EXPECT_EQ(merger->Stop(), c.expectedStop) << "asked again, the same answer";
        merger->Close();
    }
}

}  // namespace
