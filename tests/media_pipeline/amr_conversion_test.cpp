// AMR output through the exported converter: a 1 kHz tone converted to 3GP
// comes back from FFmpeg's own AMR decoder as that tone, at the level it
// had, in frames of the mode the bit rate chose; and a source whose sound
// cannot be encoded is refused instead of giving a silent file.
#include "api/vantrel.h"
#include "ffprobe_json.h"
#include "pipeline_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

using namespace pipetest;

namespace {

// 2 s of pictures and of a 1 kHz sine at half of full scale in 44.1 kHz
// stereo, stored as PCM so that the source itself adds no coding.
QString ToneClip()
{
    return MakeMedia("amr_tone.mkv",
                     {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                      "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=44100:d=2", "-c:v", "mpeg4", "-c:a",
                      "pcm_s16le"});
}

// The first audio stream as mono 16-bit samples at rate, decoded by ffmpeg.
std::vector<int16_t> DecodeMono(const QString& path, int rate)
{
    QByteArray out;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec",
                                       "pcm_s16le", "-ac", "1", "-ar", QString::number(rate), "-"},
                            &out);
    std::vector<int16_t> samples(static_cast<size_t>(out.size()) / 2);
    std::memcpy(samples.data(), out.constData(), samples.size() * 2);
    return samples;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Power of one frequency over s[from, to) (Goertzel).
double Power(const std::vector<int16_t>& s, size_t from, size_t to, double freq, int rate)
{
    const double k = 2 * std::cos(2 * M_PI * freq / rate);
    double a = 0, b = 0;
    for (size_t i = from; i < to; ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

struct ToneFacts {
    double peakHz = 0;      // the strongest of 50 Hz steps from 100 Hz to just below half the rate
    double peakOverNext = 0; // its power over the strongest step 150 Hz or more away, dB
    double rmsDb = 0;        // level relative to full scale
};

// The middle of the sound: the coder's first and last frames left out.
ToneFacts Analyse(const std::vector<int16_t>& s, int rate)
{
    ToneFacts t;
    const size_t from = static_cast<size_t>(rate / 10), to = s.size() - static_cast<size_t>(rate / 10);
    if (s.size() < static_cast<size_t>(rate / 2))
        return t;
    std::vector<std::pair<double, double>> spectrum;
    for (double f = 100; f < rate / 2.0 - 50; f += 50)
        spectrum.emplace_back(f, Power(s, from, to, f, rate));
    auto peak = spectrum.front();
    for (const auto& p : spectrum)
        if (p.second > peak.second)
            peak = p;
    double next = 0;
    for (const auto& p : spectrum)
        if (std::abs(p.first - peak.first) >= 150)
            next = std::max(next, p.second);
    t.peakHz = peak.first;
    t.peakOverNext = 10 * std::log10(peak.second / std::max(next, 1e-9));
    t.rmsDb = 20 * std::log10(std::max(Rms(s, from, to), 1e-9) / 32768.0);
    return t;
}

struct AudioPackets {
    int count = 0;
    std::set<int> modes; // the frame type in each packet's header byte
    std::set<int> sizes;
};

AudioPackets ReadAudioPackets(const QString& path)
{
    AudioPackets r;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return r;
    const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    while (audio >= 0 && pkt && av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == audio && pkt->size > 0) {
            ++r.count;
            r.modes.insert((pkt->data[0] >> 3) & 0x0F);
            r.sizes.insert(pkt->size);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return r;
}

struct AmrCase {
    const char* name;
    uint32_t flags;
    uint32_t codec;
    uint32_t kbps; // 0: none asked
    const char* codecName;
    int sampleRate;
    int mode;
    int frameBytes; // header byte included
};

void PrintTo(const AmrCase& c, std::ostream* os)
{
    *os << c.name;
}

// The application's "3gp" row asks for H.263 and AMR-NB without a bit rate:
// 8000 bit/s, of which 7.95 kbit/s (mode 5) is the nearest.
const AmrCase kAmrCases[] = {
    {"nb_as_the_3gp_row", 0x1B, AV_CODEC_ID_AMR_NB, 0, "amr_nb", 8000, 5, 21},
    {"nb_sound_only_12k", 0x2, AV_CODEC_ID_AMR_NB, 12, "amr_nb", 8000, 7, 32},
    {"wb_24k", 0x1B, AV_CODEC_ID_AMR_WB, 24, "amr_wb", 16000, 8, 61},
};

class AmrConversion : public ::testing::TestWithParam<AmrCase> {};

TEST_P(AmrConversion, DecodesBackToTheTone)
{
    const AmrCase& c = GetParam();
    const QString in = ToneClip();
    ASSERT_FALSE(in.isEmpty());
    const QString out = ScratchPath(QString("amr_%1.3gp").arg(c.name));
    Conversion how{c.flags, "3gp", [&c](void* cfg) {
                       Config_SetVideoFormat(cfg, AV_CODEC_ID_H263);
                       Config_SetAudioFormat(cfg, c.codec);
                       if (c.kbps)
                           Config_SetAudioBitRate(cfg, c.kbps);
                   }};
    const ConversionResult r = Convert(in, out, how);
    ASSERT_EQ(r.opened, 1u);
    EXPECT_EQ(r.hasAudio, 1u);
    EXPECT_EQ(r.hasVideo, (c.flags & 0x1) ? 1u : 0u);
    EXPECT_EQ(r.completed, 1u);
    EXPECT_EQ(r.stopped, 1u);

    const QJsonObject audio = testsupport::probeFirstStream(out, "audio");
    EXPECT_EQ(audio.value("codec_name").toString().toStdString(), c.codecName);
    EXPECT_EQ(audio.value("sample_rate").toString().toInt(), c.sampleRate);
    EXPECT_EQ(audio.value("channels").toInt(), 1);
    // ffprobe counts every byte of the stream: a mode's frame with its header
    // byte and padding, fifty times a second.
    const double framed = c.frameBytes * 8 * 50.0;
    EXPECT_NEAR(audio.value("bit_rate").toString().toDouble(), framed, framed * 0.02);
    if (c.flags & 0x1) {
        EXPECT_EQ(testsupport::probeFirstStream(out, "video").value("codec_name").toString(), "h263");
    }

    // Every packet is one frame of the chosen mode.
    const AudioPackets packets = ReadAudioPackets(out);
    EXPECT_NEAR(packets.count, 100, 1);
    EXPECT_EQ(packets.modes, std::set<int>{c.mode});
    EXPECT_EQ(packets.sizes, std::set<int>{c.frameBytes});

    // FFmpeg's decoder gives the tone back: 2 s of it (within two frames),
    // 1 kHz standing 30 dB or more above every other frequency, and the
    // level of the source mixed to mono within 2.5 dB. (A steady tone is not
    // speech: FFmpeg's AMR decoders give it back 0.8 to 1.6 dB quieter at
    // these modes, and quieter still for quiet tones, so the tone is loud.)
    const std::vector<int16_t> decoded = DecodeMono(out, c.sampleRate);
    EXPECT_NEAR(double(decoded.size()) / c.sampleRate, 2.0, 0.04);
    const ToneFacts got = Analyse(decoded, c.sampleRate);
    const ToneFacts source = Analyse(DecodeMono(in, c.sampleRate), c.sampleRate);
    ASSERT_EQ(source.peakHz, 1000.0);
    EXPECT_EQ(got.peakHz, 1000.0);
    EXPECT_GE(got.peakOverNext, 30.0);
    EXPECT_NEAR(got.rmsDb, source.rmsDb, 2.5);
}

INSTANTIATE_TEST_SUITE_P(Modes, AmrConversion, ::testing::ValuesIn(kAmrCases),
                         [](const ::testing::TestParamInfo<AmrCase>& i) { return std::string(i.param.name); });

// A source with sound whose asked audio codec cannot be encoded: the open
// fails and leaves no file, rather than a silent output called whole. A
// container that carries no sound still takes the pictures alone.
TEST(AmrConversionFailure, SoundThatCannotBeEncodedFailsTheOpen)
{
    const QString in = ToneClip();
    ASSERT_FALSE(in.isEmpty());
    const struct {
        const char* what;
        const char* container;
        uint32_t audioCodec; // 0: the container's
        bool opens;
        const char* codecs; // what the file holds when it opens
    } cases[] = {
        // FFmpeg decodes ATRAC3 but has no encoder for it.
        {"3gp with a codec no encoder makes", "3gp", AV_CODEC_ID_ATRAC3, false, nullptr},
        {"matroska with a codec no encoder makes", "matroska", AV_CODEC_ID_ATRAC3, false, nullptr},
        {"GIF carries no sound", "gif", 0, true, "gif"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = ScratchPath(QString("amr_refused%1.%2").arg(n++).arg(c.container));
        void* h = Converter_Create(0x1B);
        void* cfg = Config_Create();
        if (c.audioCodec)
            Config_SetAudioFormat(cfg, c.audioCodec);
        const uint32_t opened = Converter_Open(h, in.toUtf8().constData(), out.toUtf8().constData(), c.container, cfg);
        Config_Release(cfg);
        EXPECT_EQ(opened, c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(Converter_HasAudio(h), 0u);
            ASSERT_EQ(Converter_Start(h), 1u);
            EXPECT_TRUE(WaitCompleted(h));
            EXPECT_EQ(Converter_Stop(h), 1u);
            EXPECT_EQ(CodecNames(out), c.codecs);
        } else {
            EXPECT_FALSE(QFileInfo::exists(out)) << "a refused open left a file";
            EXPECT_EQ(Converter_HasAudio(h), 0u);
            EXPECT_EQ(Converter_Start(h), 0u);
            EXPECT_EQ(Converter_IsCompleted(h), 0u);
        }
        Converter_Release(h);
    }
}

}  // namespace
