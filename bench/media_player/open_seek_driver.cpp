// The engine's side of the seek-at-once-after-opening benchmark, run as a
// process of its own: opens the file, seeks while parked, plays, and ends
// at the first picture delivered at or after the time asked. It prints
// that picture's time and writes the picture's top rows (where the picture
// clock is drawn) to a file, as BGRA after its width, height and stride,
// for the benchmark to read which picture it was.
//
// Usage: media_player_open_seek_driver <file> <seconds on the line> <rows file>

#include "audioout/izmaudioout.h"
#include "audioout/zmnullaudioout.h"
#include "base/izmframeconfig.h"
#include "base/izmstream.h"
#include "pipeline/izmplayer.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 8; // the picture clock's rows

IZMAudioOut* Silent(void*, const ZMAudioOutFormat& f, ZMAudioOutDoneFn done, void* user)
{
    return ZMNullAudioOut::Open(f, done, user);
}

struct First {
    std::mutex m;
    std::condition_variable shown;
    uint64_t from = 0;
    bool done = false;
    uint64_t time = 0;
    uint32_t width = 0, height = 0, stride = 0;
    std::vector<uint8_t> rows;

    static uint32_t OnFrame(void* user, void* frame)
    {
        auto* w = static_cast<First*>(user);
        auto* f = static_cast<IZMFrameConfig*>(frame);
        std::lock_guard<std::mutex> lock(w->m);
        if (w->done || f->GetFrameTime() < w->from)
            return 1;
        w->time = f->GetFrameTime();
        if (f->GetVideoFormat() == AV_PIX_FMT_BGRA && f->GetVideoData0() && f->GetVideoHeight() >= kRows) {
            w->width = f->GetVideoWidth();
            w->height = f->GetVideoHeight();
            w->stride = f->GetVideoStride0();
            w->rows.assign(f->GetVideoData0(), f->GetVideoData0() + size_t(w->stride) * kRows);
        }
        w->done = true;
        w->shown.notify_all();
        return 1;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    ZMScopedAudioOutMaker silent(ZMAudioOutMaker{&Silent, nullptr});
    const uint64_t target = static_cast<uint64_t>(std::atof(argv[2]) * 1e6);
    First first;
    // A picture of the old position may still be on its way.
    first.from = target > 100000 ? target - 100000 : 0;
    CZMRef<IZMPlayer2> p(CZMBase::NewPlayer(0xFFFFFFFF));
    CZMRef<IZMStream> s(CZMBase::NewFile(argv[1], 0));
    if (!p || !s || p->Open(s.get()) != 1)
        return 1;
    p->SetVideoFrameHandle(&First::OnFrame, &first);
    p->Seek(target);
    p->Play();
    bool shown = false;
    {
        std::unique_lock<std::mutex> lock(first.m);
        shown = first.shown.wait_for(lock, std::chrono::seconds(30), [&] { return first.done; });
    }
    p->Close();
    if (!shown)
        return 1;
    std::printf("%.3f\n", first.time / 1e6);
    FILE* out = std::fopen(argv[3], "wb");
    if (!out)
        return 1;
    const uint32_t head[3] = {first.width, first.height, first.stride};
    const bool written = std::fwrite(head, sizeof head, 1, out) == 1 &&
                         (first.rows.empty() || std::fwrite(first.rows.data(), first.rows.size(), 1, out) == 1);
    return std::fclose(out) == 0 && written ? 0 : 1;
}
