#pragma once
// What the video and the audio encoder selection share: the settings context
// under construction and how they log and name encoders.

#include "base/zmbase.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdarg>
#include <cstring>
#include <memory>

namespace zmencoderselect {

// A settings context under construction: frees its adjustment copy too.
struct SettingsDeleter {
    void operator()(AVCodecContext* c) const { CZMBase::FreeEncCodec(c); }
};
using SettingsPtr = std::unique_ptr<AVCodecContext, SettingsDeleter>;

inline void LogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void LogError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    CZMBase::DebugVLog(AV_LOG_ERROR, fmt, args);
    va_end(args);
}

// The profile, level and compression a settings block asks for (negative:
// the encoder's own).
template <class Settings>
inline void ApplyProfileLevelCompression(AVCodecContext* c, const Settings& cfg)
{
    if (cfg.profile >= 0)
        c->profile = cfg.profile;
    if (cfg.level >= 0)
        c->level = cfg.level;
    if (cfg.compression >= 0)
        c->compression_level = cfg.compression;
}

inline bool NameIs(const AVCodec* codec, const char* name)
{
    return codec && codec->name && std::strcmp(codec->name, name) == 0;
}

} // namespace zmencoderselect
