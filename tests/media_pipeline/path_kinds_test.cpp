// Every engine function that takes a path, given a named pipe, a folder or a
// path that names nothing: each answers at once with its refusal, and a
// usable file of the kind it wants is taken. Opening a pipe waits for its
// other end, so a call that regresses would never return: each call runs
// on a worker thread while the test watches the clock, and a call that
// overstays fails its case, after which the pipe's far end is held open
// and emptied until the stuck call lets go.
#include <gtest/gtest.h>

#include "api/vantrel.h"
#include "base/izmstream.h"
#include "pipeline_support.h"
#include "stream/zmfile.h"
#include "stream/zmiofile.h"
#include "test_environment.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pipetest;
using namespace std::chrono_literals;

namespace {

// Far beyond what any of these calls takes on a tiny file, even under a
// sanitizer on a busy machine; only a call that waits on the pipe gets here.
constexpr auto kAnswerLimit = 10s;
// Everything but sound: no case needs a sound device.
constexpr uint32_t kPlayerFlags = 0xFFFFFFFF & ~0x2u;
const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string U8(const QString& s) { return s.toUtf8().toStdString(); }

// The usable files, made once.
struct Files {
    std::string clip, subtitledClip, srt, picture;
    Files()
    {
        clip = U8(testsupport::fixturePath("clip.mp4"));
        picture = U8(testsupport::fixturePath("still.png"));
        srt = U8(ScratchPath("kinds.srt"));
        QFile f(QString::fromStdString(srt));
        if (f.open(QIODevice::WriteOnly))
            f.write("1\n00:00:00,000 --> 00:00:01,000\nText\n\n");
        f.close();
        subtitledClip = U8(MakeMedia("kinds_subtitled.mkv",
                                     {"-f", "lavfi", "-i", "color=gray:s=160x120:r=25:d=1", "-i",
                                      QString::fromStdString(srt), "-map", "0:v", "-map", "1:s", "-c:v", "mpeg4",
                                      "-c:s", "srt"}));
    }
};
const Files& TheFiles()
{
    static const Files files;
    return files;
}

// A fresh output path; each usable output gets its own.
std::string FreshOutput(const char* ext)
{
    static int n = 0;
    const std::string p = U8(ScratchPath(QString("kinds_out_%1.%2").arg(++n).arg(ext)));
    QFile::remove(QString::fromStdString(p));
    return p;
}

template <void (*Release)(void*)>
struct Handle {
    explicit Handle(void* handle) : h(handle) {}
    ~Handle() { Release(h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void* h;
};
using Player = Handle<Player_Release>;
using Info = Handle<Info_Release>;
using Config = Handle<Config_Release>;
using Converter = Handle<Converter_Release>;
using Merger = Handle<Merger_Release>;
using Recorder = Handle<Recorder_Release>;

// A player or reader open on a clip, its subtitle track chosen when it has one.
void* OpenPlayer(const std::string& clip)
{
    void* p = Player_Create(kPlayerFlags);
    if (Player_Open(p, clip.c_str()) == 1)
        Player_SetSubtlIndex(p, 0);
    return p;
}
void* OpenInfo(const std::string& clip)
{
    void* i = Info_Create(0xFFFFFFFF);
    if (Info_Open(i, clip.c_str()) == 1)
        Info_SetSubtlIndex(i, 0);
    return i;
}

// Small lossless pictures: what the merger and the recorders write.
void* VideoSettings()
{
    void* cfg = Config_Create();
    Config_SetVideoFormat(cfg, AV_CODEC_ID_FFV1);
    Config_SetVideoFrameFormat(cfg, AV_PIX_FMT_YUV420P);
    Config_SetVideoSize(cfg, 160, 120);
    Config_SetVideoFrameRate(cfg, 25, 1);
    return cfg;
}

uint32_t OpenRecorder(void* (*create)(uint32_t), const char* path)
{
    Recorder r(create(0x1));
    Config cfg(VideoSettings());
    return Recorder_Open(r.h, path, "matroska", cfg.h);
}

uint32_t StreamOpens(IZMStream* (*make)(const char*, uint32_t), const char* path, uint32_t mode)
{
    IZMStream* s = make(path, mode);
    if (!s)
        return 0;
    s->Release();
    return 1;
}

// What the usable file of a case is.
enum class Wants { Media, Subtitles, Picture, Font, Output };

struct PathCall {
    const char* name;
    Wants wants;
    uint32_t (*call)(const char* path);
};

void PrintTo(const PathCall& c, std::ostream* os) { *os << c.name; }

const PathCall kCalls[] = {
    // Media read by path.
    {"Info_Open", Wants::Media,
     [](const char* p) {
         Info h(Info_Create(0xFFFFFFFF));
         return Info_Open(h.h, p);
     }},
    {"Player_Open", Wants::Media,
     [](const char* p) {
         Player h(Player_Create(kPlayerFlags));
         return Player_Open(h.h, p);
     }},
    {"Player_OpenEx", Wants::Media,
     [](const char* p) {
         Player h(Player_Create(kPlayerFlags));
         return Player_OpenEx(h.h, p, 0, 0, 0, 0);
     }},
    {"Converter_Open_input", Wants::Media,
     [](const char* p) {
         Converter h(Converter_Create(0x1B));
         return Converter_Open(h.h, p, FreshOutput("mp4").c_str(), "mp4", nullptr);
     }},
    {"Merger_AddTask", Wants::Media,
     [](const char* p) {
         Merger h(Merger_Create(0x1));
         Config cfg(VideoSettings());
         if (Merger_Open(h.h, FreshOutput("mkv").c_str(), "matroska", cfg.h) != 1 || Merger_Start(h.h) != 1)
             return 2u; // neither answer: the case cannot be asked
         return Merger_AddTask(h.h, p, 0, 0, nullptr);
     }},
    {"descriptor_stream_reading", Wants::Media,
     [](const char* p) { return StreamOpens(CZMIOFile::NewInstance, p, 0); }},
    {"stdio_stream_reading", Wants::Media, [](const char* p) { return StreamOpens(CZMFile::NewInstance, p, 0); }},
    // Subtitle files.
    {"Config_SetSubtlFile", Wants::Subtitles,
     [](const char* p) {
         Config h(Config_Create());
         return Config_SetSubtlFile(h.h, p);
     }},
    {"Info_SetSubtlFile", Wants::Subtitles,
     [](const char* p) {
         Info h(OpenInfo(TheFiles().clip));
         return Info_SetSubtlFile(h.h, p);
     }},
    {"Player_SetSubtlFile", Wants::Subtitles,
     [](const char* p) {
         Player h(OpenPlayer(TheFiles().clip));
         return Player_SetSubtlFile(h.h, p);
     }},
    // Watermark pictures.
    {"Config_SetWatermarkImageFile", Wants::Picture,
     [](const char* p) {
         Config h(Config_Create());
         return Config_SetWatermarkImageFile(h.h, p);
     }},
    {"Config_SetWatermarkCImageFile", Wants::Picture,
     [](const char* p) {
         Config h(Config_Create());
         return Config_SetWatermarkCImageFile(h.h, p);
     }},
    {"Player_SetWatermarkImageFile", Wants::Picture,
     [](const char* p) {
         Player h(OpenPlayer(TheFiles().clip));
         return Player_SetWatermarkImageFile(h.h, p);
     }},
    {"Player_SetWatermarkCImageFile", Wants::Picture,
     [](const char* p) {
         Player h(OpenPlayer(TheFiles().clip));
         return Player_SetWatermarkCImageFile(h.h, p);
     }},
    // Font files, which reach FreeType and libass by name.
    {"Config_SetSubtlTextFontFile", Wants::Font,
     [](const char* p) {
         Config h(Config_Create());
         return Config_SetSubtlTextFontFile(h.h, p);
     }},
    {"Config_SetWatermarkTextFontFile", Wants::Font,
     [](const char* p) {
         Config h(Config_Create());
         return Config_SetWatermarkTextFontFile(h.h, p);
     }},
    {"Player_SetSubtlTextFontFile", Wants::Font,
     [](const char* p) {
         Player h(OpenPlayer(TheFiles().subtitledClip));
         return Player_SetSubtlTextFontFile(h.h, p);
     }},
    {"Player_SetWatermarkTextFontFile", Wants::Font,
     [](const char* p) {
         Player h(OpenPlayer(TheFiles().clip));
         return Player_SetWatermarkTextFontFile(h.h, p);
     }},
    {"Info_SetSubtlTextFontFile", Wants::Font,
     [](const char* p) {
         Info h(OpenInfo(TheFiles().subtitledClip));
         return Info_SetSubtlTextFontFile(h.h, p);
     }},
    // Outputs.
    {"Converter_Open_output", Wants::Output,
     [](const char* p) {
         Converter h(Converter_Create(0x1B));
         return Converter_Open(h.h, TheFiles().clip.c_str(), p, "mp4", nullptr);
     }},
    {"Merger_Open", Wants::Output,
     [](const char* p) {
         Merger h(Merger_Create(0x1));
         Config cfg(VideoSettings());
         return Merger_Open(h.h, p, "matroska", cfg.h);
     }},
    {"Recorder_Open", Wants::Output, [](const char* p) { return OpenRecorder(Recorder_Create, p); }},
    {"Recorder_Open_synchronous", Wants::Output, [](const char* p) { return OpenRecorder(SRecorder_Create, p); }},
    {"descriptor_stream_writing", Wants::Output,
     [](const char* p) { return StreamOpens(CZMIOFile::NewInstance, p, 1); }},
    {"stdio_stream_writing", Wants::Output, [](const char* p) { return StreamOpens(CZMFile::NewInstance, p, 1); }},
};

// Holds both ends of the pipe and empties it, over and over, until the
// stuck call has returned: a blocked open goes on once a writer is there,
// a blocked read ends once the writer leaves again, a blocked write once
// the pipe has room. False when the call still hangs after all that.
bool FreeStuckCall(const std::string& pipe, std::future<uint32_t>& answer)
{
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < limit) {
        const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        char sink[65536];
        for (int i = 0; i < 20; ++i) {
            while (::read(fd, sink, sizeof sink) > 0) {
            }
            std::this_thread::sleep_for(5ms);
        }
        ::close(fd);
        if (answer.wait_for(100ms) == std::future_status::ready)
            return true;
    }
    return false;
}

// The call's answer, or nothing when it did not come within the limit.
std::optional<uint32_t> AnswerWithin(uint32_t (*call)(const char*), const std::string& path,
                                     const std::string& pipe)
{
    std::packaged_task<uint32_t()> task([call, path] { return call(path.c_str()); });
    std::future<uint32_t> answer = task.get_future();
    std::thread worker(std::move(task));
    if (answer.wait_for(kAnswerLimit) == std::future_status::ready) {
        worker.join();
        return answer.get();
    }
    if (!FreeStuckCall(pipe, answer)) {
        // The handles the call holds cannot be given back: stop here, loudly.
        std::fprintf(stderr, "a call on %s never returned, even with the pipe's other end held open\n",
                     path.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    worker.join();
    return std::nullopt;
}

class PathKinds : public testing::TestWithParam<PathCall> {
protected:
    void SetUp() override
    {
        const Files& f = TheFiles();
        for (const std::string& p : {f.clip, f.subtitledClip, f.srt, f.picture, std::string(kFont)})
            ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(p))) << p << " is needed";
        m_dir = U8(ScratchPath(QString("kinds_%1").arg(GetParam().name)));
        QDir(QString::fromStdString(m_dir)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_dir + "/folder")));
        m_pipe = m_dir + "/pipe";
        ASSERT_EQ(::mkfifo(m_pipe.c_str(), 0600), 0) << std::strerror(errno);
    }
    std::string Usable() const
    {
        switch (GetParam().wants) {
        case Wants::Media: return TheFiles().clip;
        case Wants::Subtitles: return TheFiles().srt;
        case Wants::Picture: return TheFiles().picture;
        case Wants::Font: return kFont;
        case Wants::Output: return FreshOutput("mkv");
        }
        return {};
    }
    std::string m_dir, m_pipe;
};

} // namespace

TEST_P(PathKinds, AnswerAtOnce)
{
    const PathCall& c = GetParam();
    const bool output = c.wants == Wants::Output;
    const struct {
        const char* what;
        std::string path;
        uint32_t want;
    } rows[] = {
        {"named pipe", m_pipe, 0},
        {"folder", m_dir + "/folder", 0},
        // An output may name nothing yet, but its folder must be there.
        {output ? "file in a missing folder" : "missing file", m_dir + (output ? "/none/out.mkv" : "/none.bin"), 0},
        {"usable file", Usable(), 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(c.name) + " given a " + r.what + ": " + r.path);
        const std::optional<uint32_t> answer = AnswerWithin(c.call, r.path, m_pipe);
        if (!answer) {
            ADD_FAILURE() << "no answer within the limit: the call waits on what the path names";
            continue;
        }
        EXPECT_EQ(*answer, r.want);
    }
    // Nothing was made in place of what the paths named.
    struct stat st {};
    ASSERT_EQ(::stat(m_pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(m_dir + "/none")));
}

INSTANTIATE_TEST_SUITE_P(EveryPathFunction, PathKinds, testing::ValuesIn(kCalls),
                         [](const testing::TestParamInfo<PathCall>& info) { return std::string(info.param.name); });
