#pragma once
// Shared pieces of the output-side tests: synthetic frames, a driver that
// encodes and multiplexes them into a file, and readers of ffprobe's answers.
#include "base/ffmpeg_ptr.h"
#include "codecconfig/zmcodecsettings.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace outtest {

// A YUV 4:2:0 picture with a pattern that moves with index; time in µs.
ZMFramePtr MakeVideoFrame(int width, int height, int index, int64_t timeUs);

// nb samples of a 440 Hz tone starting at sample firstSample, in any packed
// or planar integer/float format; time in µs.
ZMFramePtr MakeAudioFrame(AVSampleFormat fmt, int rate, const AVChannelLayout& layout, int nb,
                          int64_t firstSample);

struct WriteRequest {
    std::string path;
    std::string format;             // libavformat muxer name
    const ZMVideoSettings* video = nullptr; // null: no video stream
    const ZMAudioSettings* audio = nullptr; // null: no audio stream
    int width = 160, height = 120;  // the synthetic source
    int rate = 25;                  // source frames per second
    int sampleRate = 44100;
    int channels = 2;
    double seconds = 2.0;
    int audioChunk = 1000;          // samples per source audio frame
};

struct WriteResult {
    bool ok = false;
    std::string error;
    int64_t audioSamples = 0; // samples fed to the audio encoder
    int encodedSampleRate = 0;
    int audioFrameSize = 0;   // the encoder's frame size
    int audioStartPadding = 0; // samples the encoder puts before the first input sample
};

// Selects encoders for the req, encodes the synthetic source and writes it
// through the engine's multiplexer.
WriteResult WriteFile(const WriteRequest& req);

// The packets of one kind ("video"/"audio"): their known dts values in
// stream units (Matroska stores none for packets before the first B-frame
// delay is known), and how many packets there are.
std::vector<int64_t> PacketDts(const QString& path, const QString& codecType, int* count = nullptr);

// What `ffmpeg -v error -i path -f null -` prints (empty for a clean file).
QString DecodeErrors(const QString& path);

} // namespace outtest
