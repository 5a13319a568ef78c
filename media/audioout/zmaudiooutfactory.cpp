// Which output ZMOpenAudioOut makes: the maker in place, by default the ALSA
// "default" device with the null output behind it.
#include "audioout/izmaudioout.h"
#include "audioout/zmalsaaudioout.h"
#include "audioout/zmnullaudioout.h"

#include "base/zmbase.h"

#include <mutex>

namespace {
std::mutex g_makerMutex;
// A null fn here, as at startup, selects the default output.
ZMAudioOutMaker g_maker;
} // namespace

IZMAudioOut* ZMOpenDefaultAudioOut(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser)
{
    // The log line and the null output are reached only when ALSA gave no output.
    if (IZMAudioOut* out = ZMAlsaAudioOut::Open("default", format, done, doneUser))
        return out;
    CZMBase::DebugLog("audio output: no sound device, using the null output\n");
    return ZMNullAudioOut::Open(format, done, doneUser);
}

IZMAudioOut* ZMOpenAudioOut(const ZMAudioOutFormat& format, ZMAudioOutDoneFn done, void* doneUser)
{
    ZMAudioOutMaker maker;
    {
        std::lock_guard<std::mutex> lock(g_makerMutex);
        // Copied so that the maker runs without the mutex and may itself open an output or change
        // the maker.
        maker = g_maker;
    }
    // A null from the maker goes straight to the caller; the default output is not tried.
    if (maker.fn)
        return maker.fn(maker.user, format, done, doneUser);
    return ZMOpenDefaultAudioOut(format, done, doneUser);
}

ZMAudioOutMaker ZMSetAudioOutMaker(ZMAudioOutMaker maker)
{
    std::lock_guard<std::mutex> lock(g_makerMutex);
    ZMAudioOutMaker previous = g_maker;
    g_maker = maker;
    return previous;
}
