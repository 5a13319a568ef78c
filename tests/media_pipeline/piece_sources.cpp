#include "piece_sources.h"

#include "ffprobe_json.h"
#include "joined_media.h"
#include "line_sources.h"
#include "made_once.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace piecesources {

namespace {

using linesources::kBeepEvery;
using linesources::kBeepLength;

// A key frame every second: an HLS segment ends at one.
const QStringList kH264{"-c:v", "libx264", "-qp", "10", "-x264-params",
                        "keyint=25:min-keyint=25:scenecut=0:bframes=3:b-adapt=0", "-pix_fmt", "yuv420p"};
const QStringList kHevc{"-c:v", "libx265", "-x265-params",
                        "keyint=25:min-keyint=25:scenecut=0:bframes=3:b-adapt=0:log-level=error", "-pix_fmt",
                        "yuv420p"};
const QStringList kAac{"-c:a", "aac", "-b:a", "96k"};

// How a source's pieces are written and joined.
struct Writing {
    const char* format; // ffmpeg's
    const char* ext;
};
const Writing kTs{"mpegts", "ts"};
const Writing kFlv{"flv", "flv"};
// The DVD flavour of the MPEG-2 program stream: it carries AC-3.
const Writing kPs{"vob", "mpg"};

const Writing& WritingOf(PieceFormat format)
{
    return format == PieceFormat::kFlv ? kFlv : format == PieceFormat::kPs ? kPs : kTs;
}

QString Named(const QString& stem, bool sound, const Writing& writing = kTs)
{
    return QString("%1%2.%3").arg(stem).arg(sound ? "_sound" : "").arg(writing.ext);
}

// The pieces one after the other: an FLV's tags run on, each later piece's
// file header left out (its times are its own); any other byte for byte.
QString JoinedAs(const Writing& writing, const QString& name, const QStringList& pieces)
{
    if (&writing == &kFlv)
        return joinedtest::JoinedFlv(name, pieces, false);
    return joinedtest::Joined(name, pieces);
}

// `seconds` of content at `size`, 25 a second, with the clock drawn into
// every picture over `body` (a geq luma expression), and with sound the
// bursts.
QStringList Content(double seconds, const QString& size, bool sound)
{
    QStringList args{"-f", "lavfi", "-i", QString("color=black:size=%1:rate=25:duration=%2").arg(size).arg(seconds)};
    if (sound)
        args << "-f" << "lavfi" << "-i"
             << QString("aevalsrc='if(lt(mod(t,%1),%2),0.8*sin(2*PI*1000*t),0)':s=48000:d=%3")
                    .arg(kBeepEvery / 1e6)
                    .arg(kBeepLength / 1e6)
                    .arg(seconds);
    return args;
}

// Runs ffmpeg with the HLS muxer writing 1 s segments named `stem`%d.ts into
// `dir`; the segments, in order.
QStringList Segments(const QString& dir, const QString& stem, const QStringList& args, const QString& options)
{
    QStringList all{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    all << args << "-f" << "hls" << "-hls_time" << "1" << "-hls_list_size" << "0" << "-hls_segment_filename"
        << QDir(dir).filePath(stem + "%d.ts");
    if (!options.isEmpty())
        all << "-hls_segment_options" << options;
    all << QDir(dir).filePath(stem + ".m3u8");
    QByteArray err;
    if (testsupport::runProgram("ffmpeg", all, nullptr, &err) != 0) {
        qWarning("ffmpeg failed: %s", err.constData());
        return {};
    }
    QStringList segments;
    for (int i = 0; QFile::exists(QDir(dir).filePath(QString("%1%2.ts").arg(stem).arg(i))); ++i)
        segments << QDir(dir).filePath(QString("%1%2.ts").arg(stem).arg(i));
    return segments;
}

bool Concatenate(const QStringList& parts, const QString& to)
{
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QString& part : parts) {
        QFile in(part);
        if (!in.open(QIODevice::ReadOnly) || out.write(in.readAll()) != in.size())
            return false;
    }
    return true;
}

// The first run's content 0-2 s and 4-6 s in four segments; the break's
// 2-4 s in two, 128x96 on program 7; joined with the break after the first
// two. `after`: more filters for the first run's pictures; `adTimes`: the
// break's own muxer options.
QString Break(const QString& stem, bool sound, const QString& after = {}, const QString& firstOptions = {},
              const QStringList& adTimes = {})
{
    QStringList first = Content(6, "64x48", sound);
    first << "-vf"
          << QString("%1,select='not(between(t,2,3.99))',setpts=N/25/TB%2").arg(pictureclock::Filter(), after);
    if (sound)
        first << "-af" << "aselect='not(between(t,2,3.99999))',asetpts=N/SR/TB" << kAac;
    else
        first << "-an";
    first << kH264;
    QStringList ad = Content(4, "64x48", sound);
    ad << "-vf" << QString("%1,scale=128:96:flags=neighbor").arg(pictureclock::Filter()) << "-ss" << "2";
    if (sound)
        ad << kAac << "-ar" << "44100";
    else
        ad << "-an";
    ad << kH264 << adTimes;
    const QString adOptions = "mpegts_start_pid=512:mpegts_pmt_start_pid=768:mpegts_service_id=7";
    const QString path = pipetest::ScratchPath(Named(stem, sound));
    const QString recipe = first.join('\n') + "\n" + firstOptions + "\n--\n" + ad.join('\n') + "\n" + adOptions;
    const bool made = testsupport::madeOnce(path, recipe, [&](const QString& to) {
        QTemporaryDir dir;
        const QStringList main = Segments(dir.path(), "main", first, firstOptions);
        const QStringList breakSegments = Segments(dir.path(), "ad", ad, adOptions);
        if (main.size() != 4 || breakSegments.size() != 2)
            return false;
        return Concatenate({main[0], main[1], breakSegments[0], breakSegments[1], main[2], main[3]}, to);
    });
    return made ? path : QString();
}

// Pieces of 2 s cut from one clock, each encoded by itself with `codecs[i]`
// (its video and sound options), its times running on from the piece
// before's (from 11.4 s), joined. With `oneSound`, every piece carries its
// stretch of one AAC encoding of the whole sound, copied, as segments cut
// from one stream do (each piece's own encoding would start with its own
// priming, which overlaps the piece before).
QString RunningOn(const QString& stem, bool sound, const QList<QStringList>& codecs, bool oneSound = false,
                  bool restart = false, int stray = 0, const Writing& writing = kTs)
{
    // Offset alike, every piece's times start the same way: without one,
    // the muxer moves the first piece's on by its B pictures' delay.
    constexpr int kOffset = 10;
    const double seconds = 2.0 * codecs.size();
    QString tone;
    if (sound && oneSound) {
        tone = pipetest::MakeMedia(QString("%1_tone.aac").arg(stem),
                                   Content(seconds, "64x48", true).mid(4) + kAac + QStringList{"-f", "adts"});
        if (tone.isEmpty())
            return {};
    }
    QStringList pieces;
    for (int i = 0; i < codecs.size(); ++i) {
        QStringList args = tone.isEmpty() ? Content(seconds, "64x48", sound)
                                          : Content(seconds, "64x48", false) + QStringList{"-i", tone, "-map", "0:v",
                                                                                           "-map", "1:a", "-c:a", "copy"};
        args << "-vf" << pictureclock::Filter() << "-ss" << QString::number(2 * i) << "-t" << "2" << codecs[i]
             << "-output_ts_offset" << QString::number(restart ? kOffset : kOffset + 2 * i) << "-f" << writing.format;
        const QString piece = pipetest::MakeMedia(Named(QString("%1_%2").arg(stem).arg(i), sound, writing), args);
        if (piece.isEmpty())
            return {};
        pieces << piece;
        if (stray > 0 && i + 1 < codecs.size()) {
            // Bytes that are no whole packet between pieces, as a cut that
            // did not end on a packet leaves them.
            const QString bytes = pipetest::ScratchPath(QString("%1_stray.bin").arg(stem));
            QFile out(bytes);
            if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(stray, '\x47')) != stray)
                return {};
            pieces << bytes;
        }
    }
    return JoinedAs(writing, Named(stem, sound, writing), pieces);
}

const QStringList kNoSound{"-an"};
const QStringList kMpeg2{"-c:v", "mpeg2video", "-q:v", "2", "-g", "25", "-bf", "2"};
// FLV marks no MP3 rate above 44.1 kHz.
const QStringList kMp3{"-c:a", "libmp3lame", "-b:a", "96k", "-ar", "44100"};
const QStringList kMp2{"-c:a", "mp2", "-b:a", "128k"};
const QStringList kAc3{"-c:a", "ac3", "-b:a", "128k"};

QStringList WithSound(bool sound, const QStringList& codec)
{
    return sound ? codec : kNoSound;
}

} // namespace

QString AdOnAnotherProgram(bool sound)
{
    return Break("pieces_ad", sound);
}

QString AdFromZeroOnAnotherProgram(bool sound)
{
    return Break("pieces_ad_zero", sound, {}, {}, {"-muxdelay", "0", "-muxpreload", "0"});
}

QString AdInALongFile(bool sound)
{
    // The clock scaled up whole, so a reader at 64x48 finds it; noise below.
    // Its tables every 40 ms, as a stream's often are.
    return Break("pieces_ad_long", sound,
                 ",scale=160:120:flags=neighbor,geq=lum='if(lt(Y,24),lum(X,Y),16+random(1)*219)':cb=128:cr=128",
                 "pat_period=0.04");
}

QString HevcBetweenH264RunningOn(bool sound)
{
    return RunningOn("pieces_hevc_on", sound, {kH264, kHevc, kH264}, true);
}

QString HevcBetweenH264WithStrayBytes(bool sound)
{
    return RunningOn("pieces_hevc_stray", sound, {kH264, kHevc, kH264}, true, true, 100);
}

QString SoundOnlyInTheMiddle(bool sound)
{
    return RunningOn("pieces_middle_sound", sound, {kH264 + kNoSound, kH264 + WithSound(sound, kAac), kH264 + kNoSound});
}

QString SoundCodecsAfterSilence(bool sound)
{
    return RunningOn("pieces_after_silence", sound,
                     {kH264 + kNoSound, kH264 + WithSound(sound, kAac),
                      kH264 + WithSound(sound, {"-c:a", "mp2", "-b:a", "128k"}),
                      kH264 + WithSound(sound, {"-c:a", "ac3", "-b:a", "128k"})});
}

QString ParamsChange(ParamChange change, bool restart, bool sound, PieceFormat format)
{
    const Writing& writing = WritingOf(format);
    struct PieceShape {
        const char* size;
        int aspectNum, aspectDen; // the pixels'
        QStringList sound;
    };
    const QStringList stereo48{"-ar", "48000", "-ac", "2"}, mono44{"-ar", "44100", "-ac", "1"};
    const PieceShape sameFirst{"128x72", 1, 1, stereo48};
    PieceShape pieces[2] = {sameFirst, sameFirst};
    QString stem;
    switch (change) {
    case ParamChange::kSoundRate:
        pieces[1].sound = mono44;
        stem = "pieces_rate";
        break;
    case ParamChange::kPictureSize:
        pieces[1].size = "96x96";
        stem = "pieces_size";
        break;
    case ParamChange::kPixelAspect:
    case ParamChange::kHevcPixelAspect:
        pieces[0].size = pieces[1].size = "96x72";
        pieces[1].aspectNum = 4;
        pieces[1].aspectDen = 3;
        stem = change == ParamChange::kPixelAspect ? "pieces_aspect" : "pieces_hevc_aspect";
        break;
    }
    const QStringList& video = format == PieceFormat::kPs                   ? kMpeg2
                               : change == ParamChange::kHevcPixelAspect ? kHevc
                                                                         : kH264;
    stem += restart ? "_restart" : "_on";
    if (format != PieceFormat::kTs)
        stem += QString("_") + writing.ext;
    QStringList made;
    for (int i = 0; i < 2; ++i) {
        const PieceShape& p = pieces[i];
        // A disc a third of the height in radius, 4 rows below the middle,
        // drawn narrower in pixels that are shown wide.
        const QString disc = QString("if(lt(hypot((X-W/2)*%1/%2,Y-H/2-4),H/3),235,60)").arg(p.aspectNum).arg(p.aspectDen);
        QStringList args{"-f", "lavfi", "-i", QString("color=black:size=%1:rate=25:duration=4").arg(p.size)};
        if (sound)
            args << Content(4, p.size, true).mid(4);
        args << "-vf" << QString("%1,setsar=%2/%3").arg(pictureclock::Filter(disc)).arg(p.aspectNum).arg(p.aspectDen)
             << "-ss" << QString::number(2 * i) << "-t" << "2" << video;
        if (sound)
            args << (format == PieceFormat::kPs ? kMp2 : kAac) << p.sound;
        else
            args << kNoSound;
        args << "-output_ts_offset" << QString::number(restart ? 10 : 10 + 2 * i) << "-f" << writing.format;
        const QString piece = pipetest::MakeMedia(Named(QString("%1_%2").arg(stem).arg(i), sound, writing), args);
        if (piece.isEmpty())
            return {};
        made << piece;
    }
    return JoinedAs(writing, Named(stem, sound, writing), made);
}

QString FlvSoundCodecs(bool sound)
{
    return RunningOn("pieces_flv_mp3_aac", sound,
                     {kH264 + WithSound(sound, kMp3), kH264 + WithSound(sound, kAac), kH264 + WithSound(sound, kMp3)},
                     false, false, 0, kFlv);
}

QString FlvSoundCodecsRestarting(bool sound)
{
    return RunningOn("pieces_flv_mp3_aac_restart", sound,
                     {kH264 + WithSound(sound, kMp3), kH264 + WithSound(sound, kAac), kH264 + WithSound(sound, kMp3)},
                     false, true, 0, kFlv);
}

QString FlvSoundOnlyInTheMiddle(bool sound)
{
    return RunningOn("pieces_flv_middle_sound", sound, {kH264 + kNoSound, kH264 + WithSound(sound, kAac), kH264 + kNoSound},
                     false, false, 0, kFlv);
}

QString FlvSoundCodecsAfterSilence(bool sound)
{
    return RunningOn("pieces_flv_after_silence", sound,
                     {kH264 + kNoSound, kH264 + WithSound(sound, kAac), kH264 + WithSound(sound, kMp3)}, false, false,
                     0, kFlv);
}

QString PsSoundCodecs(bool sound)
{
    return RunningOn("pieces_ps_mp2_ac3", sound,
                     {kMpeg2 + WithSound(sound, kMp2), kMpeg2 + WithSound(sound, kAc3), kMpeg2 + WithSound(sound, kMp2)},
                     false, false, 0, kPs);
}

QString PsSoundCodecsRestarting(bool sound)
{
    return RunningOn("pieces_ps_mp2_ac3_restart", sound,
                     {kMpeg2 + WithSound(sound, kMp2), kMpeg2 + WithSound(sound, kAc3), kMpeg2 + WithSound(sound, kMp2)},
                     false, true, 0, kPs);
}

QString PsSoundCodecsAfterSilence(bool sound)
{
    return RunningOn("pieces_ps_after_silence", sound,
                     {kMpeg2 + kNoSound, kMpeg2 + WithSound(sound, kMp2), kMpeg2 + WithSound(sound, kAc3)}, false,
                     false, 0, kPs);
}

}  // namespace piecesources
