/*
 * Makes test media with ffmpeg in a scratch folder, drives a conversion through the exported C
 * functions, and reads results back as numbers, codec names or raw pictures from ffprobe and
 * ffmpeg. The makers hand back a path, which a test passes to Convert or to the readers. Convert
 * keeps one fixed order of calls and gathers every answer into a single result, using
 * WaitCompleted to poll between start and stop. The readers run a program and parse its text, with
 * a fallback value for a stream that is absent.
 */
#include "pipeline_support.h"

#include "api/vantrel.h"
#include "ffprobe_json.h"
#include "made_once.h"
#include "test_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace pipetest {

namespace {
QString Scratch()
{
    QString root = testsupport::isolatedRoot();
    if (root.isEmpty())
        root = QDir::tempPath();
    const QString dir = root + "/pipeline";
    // Made on every call, so a caller can open a scratch path for writing at once; mkpath also
    // succeeds when the folder exists.
    QDir().mkpath(dir);
    return dir;
}
}  // namespace

QString ScratchPath(const QString& name) { return Scratch() + "/" + name; }

QString MakeMedia(const QString& name, const QStringList& args)
{
    return testsupport::ffmpegMadeIn(Scratch(), name, args);
}

QString MakeEncryptedMedia(const QString& name, const QStringList& args)
{
    const QString path = ScratchPath(name);
    const QString key = "000102030405060708090a0b0c0d0e0f";
    const bool made = testsupport::madeOnce(path, args.join(' ') + " aes " + key, [&](const QString& to) {
        QStringList all{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
        // The 32 hex digits are the 16 bytes AES-128 needs, and they serve as the IV too. ffmpeg
        // applies options to the next file named, so both must precede the crypto: output.
        all << args << "-encryption_key" << key << "-encryption_iv" << key << "crypto:" + to;
        return testsupport::runProgram("ffmpeg", all) == 0 && QFileInfo(to).size() > 0;
    });
    return made ? path : QString();
}

// Progress is sampled before the completion check, so even a run that is already complete leaves
// one entry. On false the converter is still the caller's to stop and release.
bool WaitCompleted(void* converter, std::vector<uint64_t>* progress)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (std::chrono::steady_clock::now() < limit) {
        if (progress)
            progress->push_back(Converter_GetConvertTime(converter));
        if (Converter_IsCompleted(converter) == 1)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

ConversionResult Convert(const QString& in, const QString& out, const Conversion& how)
{
    ConversionResult r;
    void* converter = Converter_Create(how.flags);
    void* config = Config_Create();
    if (how.configure)
        how.configure(config);
    // The UTF-8 temporaries live only until this call's statement ends.
    r.opened = Converter_Open(converter, in.toUtf8().constData(), out.toUtf8().constData(),
                              how.container.toUtf8().constData(), config);
    Config_Release(config);
    if (r.opened == 1) {
        r.hasVideo = Converter_HasVideo(converter);
        r.hasAudio = Converter_HasAudio(converter);
        // The split goes in after the open and before the start; splitAccepted stays 0 when none
        // was asked for.
        if (how.split)
            r.splitAccepted = Converter_SetSplitTime(converter, how.splitStart, how.splitLength);
        r.duration = Converter_GetDuration(converter);
        r.started = Converter_Start(converter);
        if (r.started == 1)
            r.completed = WaitCompleted(converter, &r.progress) ? 1 : 0;
        // Taken before the stop and whether or not the start succeeded, so progress has at least
        // one entry for any input that opened.
        r.progress.push_back(Converter_GetConvertTime(converter));
        r.durationAtEnd = Converter_GetDuration(converter);
        r.stopped = Converter_Stop(converter);
        r.inputEndedEarly = Converter_InputEndedEarly(converter);
        r.inputReadFailed = Converter_InputReadFailed(converter);
        r.stoppedAgain = Converter_Stop(converter);
        // The first call, without a buffer, only asks for the count; the second fills a buffer of
        // that size.
        r.lostPictures = Converter_GetLostPictures(converter, nullptr, 0);
        // Entries the converter leaves unwritten stay so.
        r.lostTimes.assign(r.lostPictures, UINT64_MAX);
        Converter_GetLostPictures(converter, r.lostTimes.data(), r.lostPictures);
        r.lostSound = Converter_GetLostSound(converter);
    }
    Converter_Release(converter);
    return r;
}

uint64_t InfoLength(const QString& path)
{
    // The deleter releases the object after the return value is computed, also when the open
    // fails.
    std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
    return Info_Open(info.get(), path.toUtf8().constData()) == 1 ? Info_GetDuration(info.get()) : 0;
}

uint64_t PlayerLength(const QString& path)
{
    std::unique_ptr<void, void (*)(void*)> player(Player_Create(0xFFFFFFFF), &Player_Release);
    return Player_Open(player.get(), path.toUtf8().constData()) == 1 ? Player_GetDuration(player.get()) : 0;
}

double StreamSeconds(const QString& path, const QString& kind)
{
    const QJsonObject s = testsupport::probeFirstStream(path, kind);
    if (s.isEmpty())
        return -1;
    bool ok = false;
    // ffprobe writes the duration as a string; a missing or non-numeric one clears ok.
    const double d = s.value("duration").toString().toDouble(&ok);
    if (ok)
        return d;
    // Containers without per-stream durations: the last packet's end.
    return LastPacketEnd(path, kind);
}

// The first letter of the kind is ffprobe's stream specifier, "v" or "a". A line
// "1.960000,0.040000" ends at 2.0. The maximum is kept because packets come in decoding order,
// where B pictures put a later time before an earlier one.
double LastPacketEnd(const QString& path, const QString& kind)
{
    QByteArray out;
    testsupport::runProgram("ffprobe", {"-v", "error", "-select_streams", kind.left(1), "-show_entries",
                                        "packet=pts_time,duration_time", "-of", "csv=p=0", path},
                            &out);
    double end = -1;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split(',');
        if (f.size() >= 2)
            end = std::max(end, f[0].toDouble() + f[1].toDouble());
    }
    return end;
}

double FirstPacketSeconds(const QString& path, const QString& kind)
{
    QByteArray out;
    testsupport::runProgram("ffprobe", {"-v", "error", "-select_streams", kind.left(1), "-show_entries",
                                        "packet=pts_time", "-of", "csv=p=0", path},
                            &out);
    // Stays 1e9 when no packet has a readable time.
    double first = 1e9;
    for (const QByteArray& line : out.split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok)
            first = std::min(first, t);
    }
    return first;
}

// Counts by reading the packets through; "50," gives 50, and empty output gives 0.
int PacketCount(const QString& path, const QString& kind)
{
    QByteArray out;
    testsupport::runProgram("ffprobe", {"-v", "error", "-select_streams", kind.left(1), "-count_packets",
                                        "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path},
                            &out);
    // Program streams add an empty field after the count.
    return out.trimmed().isEmpty() ? 0 : out.trimmed().split('\n').first().split(',').first().toInt();
}

QString CodecNames(const QString& path)
{
    QStringList names;
    for (const auto& s : testsupport::probeStreams(path))
        names << s.toObject().value("codec_name").toString();
    // Sorting makes the answer independent of stream order: H.264 then AAC gives "aac h264".
    // Repeated codecs stay repeated.
    names.sort();
    return names.join(' ');
}

// Scaling needs both width and height nonzero. At 64x48 a picture is 64 * 48 * 4 = 12288 bytes;
// without a decoded picture the result is empty.
QByteArray FfmpegPicture(const QString& path, double seconds, int width, int height, bool keyFrameSeek)
{
    QStringList args{"-nostdin", "-hide_banner", "-loglevel", "error"};
    if (keyFrameSeek)
        args << "-noaccurate_seek";
    // Fixed notation keeps small times out of exponent form. Before -i, -ss seeks in the input.
    args << "-ss" << QString::number(seconds, 'f', 6) << "-i" << path << "-frames:v" << "1";
    // Pictures timed before the seek point are handed on too, not dropped.
    if (keyFrameSeek)
        args << "-fps_mode" << "passthrough";
    if (width && height)
        args << "-vf" << QString("scale=%1:%2").arg(width).arg(height);
    args << "-f" << "rawvideo" << "-pix_fmt" << "bgra" << "-";
    QByteArray out;
    testsupport::runProgram("ffmpeg", args, &out);
    return out;
}

}  // namespace pipetest
