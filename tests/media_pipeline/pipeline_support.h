#pragma once
// Shared pieces of the pipeline tests: media made by the ffmpeg program on
// demand, a conversion driven through the exported functions the way the
// application drives it, and readers of ffprobe's answers.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace pipetest {

// A media file made with "ffmpeg -nostdin -y <args> <folder>/<name>", in
// the process's scratch folder: made once for all test processes and copied
// (testsupport::ffmpegMadeIn); empty when ffmpeg failed. The same name with
// other arguments is another file, in a folder of its own.
QString MakeMedia(const QString& name, const QStringList& args);
// The same, written through the crypto protocol with a fixed AES-128 key:
// what an HLS segment with a key holds, noise to a reader without the key.
QString MakeEncryptedMedia(const QString& name, const QStringList& args);
// A path in the process's scratch folder (nothing is created).
QString ScratchPath(const QString& name);

struct Conversion {
    uint32_t flags = 0x1B;
    QString container = "mp4";
    std::function<void(void* config)> configure; // Config_* calls; may be empty
    uint64_t splitStart = 0, splitLength = 0;
    bool split = false;
};

struct ConversionResult {
    uint32_t opened = 0;
    uint32_t started = 0;
    uint32_t completed = 0;
    uint32_t stopped = 0;          // Converter_Stop's answer
    uint32_t inputEndedEarly = 0;  // Converter_InputEndedEarly after the Stop
    uint32_t inputReadFailed = 0;  // Converter_InputReadFailed after the Stop
    uint32_t stoppedAgain = 0;     // a second Converter_Stop
    uint32_t lostPictures = 0;     // Converter_GetLostPictures after the Stop
    std::vector<uint64_t> lostTimes; // ... and the times it gave (UINT64_MAX: none written)
    uint64_t lostSound = 0;        // Converter_GetLostSound after the Stop
    uint32_t splitAccepted = 0;
    uint64_t duration = 0;         // Converter_GetDuration
    uint64_t durationAtEnd = 0;    // ... once the run completed
    std::vector<uint64_t> progress; // Converter_GetConvertTime while polling
    uint32_t hasVideo = 0, hasAudio = 0;
};

// Create, configure, open, start, poll until completed, stop, release.
ConversionResult Convert(const QString& in, const QString& out, const Conversion& how);
// Polls a started converter until it completes (or a generous limit).
bool WaitCompleted(void* converter, std::vector<uint64_t>* progress = nullptr);

// The length media information and the player give a file (µs), 0 where it
// does not open.
uint64_t InfoLength(const QString& path);
uint64_t PlayerLength(const QString& path);

// Seconds of a stream kind ("video"/"audio") from ffprobe, -1 without one.
double StreamSeconds(const QString& path, const QString& kind);
// Where the last packet of a kind ends in seconds (the file's times), -1
// without one.
double LastPacketEnd(const QString& path, const QString& kind);
// Start time of the first packet of a kind in seconds.
double FirstPacketSeconds(const QString& path, const QString& kind);
// Number of packets of a kind.
int PacketCount(const QString& path, const QString& kind);
// Codec names of every stream, sorted and space-separated.
QString CodecNames(const QString& path);
// Picture at t as BGRA bytes from "ffmpeg -ss t -i file -frames:v 1" (the
// first picture at or after t), turned as the file's display rotation says.
// keyFrameSeek adds -noaccurate_seek: the first picture decoded after
// seeking to the key frame at or before t.
QByteArray FfmpegPicture(const QString& path, double seconds, int width = 0, int height = 0,
                         bool keyFrameSeek = false);

}  // namespace pipetest
