// Sources of line_sources.h: complete fragmented MP4 files, each with its
// own 'ftyp' and movie box, joined with cat; each file's times start at 0.
#include "line_sources.h"

#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace linesources {

namespace {

constexpr int64_t kFrame = 40000; // 25 fps

struct Cut {
    double from, seconds; // content seconds
    int scale;            // the pictures' size in kWidth x kHeight
};

// How each file is coded and written: H.264 with or without B pictures,
// fragmented (an empty movie box, a fragment at each key picture) or plain.
// Left to itself the fragmenting muxer shifts the sound's priming to 0 by
// stretching the first picture by 21 ms.
const QStringList kFragmented{"-x264-params", "keyint=10:min-keyint=10:scenecut=0:bframes=0", "-movflags",
                              "frag_keyframe+empty_moov", "-avoid_negative_ts", "disabled"};
const QStringList kFragmentedWithBPictures{"-x264-params", "keyint=10:min-keyint=10:scenecut=0:bframes=3:b-adapt=0",
                                           "-movflags", "frag_keyframe+empty_moov"};
const QStringList kPlain{"-x264-params", "keyint=10:min-keyint=10:scenecut=0:bframes=0"};

// One file of the content from `cut.from` on, its clock drawn before the
// cut (each picture keeps its content time), its times starting at 0.
QString Mp4Piece(const Cut& cut, bool sound, const QString& stem, const QStringList& form)
{
    const double seconds = std::max(5.0, cut.from + cut.seconds);
    QStringList args{"-f", "lavfi", "-i",
                     QString("color=black:size=%1x%2:rate=25:duration=%3").arg(kWidth).arg(kHeight).arg(seconds)};
    if (sound)
        args << "-f" << "lavfi" << "-i"
             << QString("aevalsrc='if(lt(mod(t,%1),%2),0.8*sin(2*PI*1000*t),0)':s=48000:d=%3")
                    .arg(kBeepEvery / 1e6)
                    .arg(kBeepLength / 1e6)
                    .arg(seconds);
    // Drawn at kWidth x kHeight and scaled up after, so the clock reads the
    // same once scaled back; cut by filters, so that pictures and sound both
    // start at 0.
    const QString cutHere = QString("trim=start=%1:duration=%2,setpts=PTS-STARTPTS").arg(cut.from).arg(cut.seconds);
    QString draw = pictureclock::Filter() + "," + cutHere;
    if (cut.scale > 1)
        draw += QString(",scale=%1:%2:flags=neighbor").arg(cut.scale * kWidth).arg(cut.scale * kHeight);
    args << "-vf" << draw;
    if (sound)
        args << "-af" << "a" + QString(cutHere).replace("setpts", "asetpts");
    args << "-c:v" << "libx264" << "-qp" << "10" << "-pix_fmt" << "yuv420p";
    if (sound)
        args << "-c:a" << "aac" << "-b:a" << "96k";
    else
        args << "-an";
    args << form << "-f" << "mp4";
    return pipetest::MakeMedia(QString("%1_%2%3.mp4").arg(stem).arg(cut.from).arg(sound ? "_sound" : ""), args);
}

QString JoinedMp4(bool sound, const QString& stem, const std::vector<Cut>& cuts,
                  const QStringList& form = kFragmented)
{
    QStringList pieces;
    for (const Cut& cut : cuts) {
        const QString piece = Mp4Piece(cut, sound, stem, form);
        if (piece.isEmpty())
            return {};
        pieces << piece;
    }
    return joinedtest::Joined(stem + (sound ? "_sound.mp4" : ".mp4"), pieces);
}

// Three files of 2 s each, `sounds` saying which has sound.
QString JoinedMp4SoundIn(const QString& stem, const std::vector<bool>& sounds)
{
    QStringList pieces;
    for (size_t k = 0; k < sounds.size(); ++k) {
        const QString piece = Mp4Piece({2.0 * double(k), 2, 1}, sounds[k], stem, kFragmented);
        if (piece.isEmpty())
            return {};
        pieces << piece;
    }
    return joinedtest::Joined(stem + ".mp4", pieces);
}

} // namespace

QString JoinedMp4SoundOnlyInTheMiddle(bool sound)
{
    return JoinedMp4SoundIn("line_mp4_middle_sound", {false, sound, false});
}

QString JoinedMp4SoundAroundASilentFile(bool sound)
{
    return JoinedMp4SoundIn("line_mp4_silent_middle", {sound, false, sound});
}

QString JoinedMp4SubtitlesOnlyInTheSecond()
{
    const QString first = Mp4Piece({0, 2, 1}, false, "line_mp4_later_subtitles", kFragmented);
    const QString second = Mp4Piece({2, 2, 1}, false, "line_mp4_later_subtitles", kFragmented);
    const QString cues = pipetest::ScratchPath("line_mp4_later_subtitles.srt");
    QFile srt(cues);
    if (first.isEmpty() || second.isEmpty() || !srt.open(QIODevice::WriteOnly) ||
        srt.write("1\n00:00:00,500 --> 00:00:01,000\nlater\n\n") <= 0)
        return {};
    srt.close();
    const QString titled = pipetest::MakeMedia(
        "line_mp4_later_subtitles_2_titled.mp4",
        {"-i", second, "-i", cues, "-map", "0:v", "-map", "1:s", "-c:v", "copy", "-c:s", "mov_text", "-movflags",
         "frag_keyframe+empty_moov", "-f", "mp4"});
    return titled.isEmpty() ? QString() : joinedtest::Joined("line_mp4_later_subtitles.mp4", {first, titled});
}

QString JoinedMp4SecondSoundTrackOnlyInTheSecond()
{
    const QString first = Mp4Piece({0, 2, 1}, true, "line_mp4_second_track", kFragmented);
    const QString second = Mp4Piece({2, 2, 1}, true, "line_mp4_second_track", kFragmented);
    if (first.isEmpty() || second.isEmpty())
        return {};
    // The second track's bursts at the first's times: the piece's times start
    // at 0 and its content at 2 s, a multiple of the bursts' step.
    const QString tone = QString("aevalsrc='if(lt(mod(t,%1),%2),0.8*sin(2*PI*%3*t),0)':s=48000:d=2")
                             .arg(kBeepEvery / 1e6)
                             .arg(kBeepLength / 1e6)
                             .arg(kSecondTrackHz);
    const QString twoTracks = pipetest::MakeMedia(
        "line_mp4_second_track_2_two.mp4",
        {"-i", second, "-f", "lavfi", "-i", tone, "-map", "0:v", "-map", "0:a", "-map", "1:a", "-c:v", "copy", "-c:a:0",
         "copy", "-c:a:1", "aac", "-b:a:1", "96k", "-movflags", "frag_keyframe+empty_moov", "-f", "mp4"});
    return twoTracks.isEmpty() ? QString() : joinedtest::Joined("line_mp4_second_track.mp4", {first, twoTracks});
}

QString JoinedMp4Files(bool sound)
{
    return JoinedMp4(sound, "line_mp4_files", {{0, 1.2, 1}, {1.2, 1.6, 1}, {2.8, 1.2, 1}});
}

QString JoinedMp4FilesOfOtherSizes(bool sound)
{
    return JoinedMp4(sound, "line_mp4_sizes", {{0, 1.2, 1}, {1.2, 1.6, 2}, {2.8, 1.2, 1}});
}

QString JoinedMp4FilesWithBPictures()
{
    return JoinedMp4(false, "line_mp4_bpictures", {{0, 1.2, 1}, {1.2, 1.6, 1}, {2.8, 1.2, 1}},
                     kFragmentedWithBPictures);
}

QString JoinedPlainMp4Files()
{
    return JoinedMp4(false, "line_mp4_plain", {{0, 1.2, 1}, {1.2, 1.6, 1}, {2.8, 1.2, 1}}, kPlain);
}

QString JoinedMp4FilesMiddleUnreadable(bool sound)
{
    const QString from = JoinedMp4Files(sound);
    const QString path = pipetest::ScratchPath(sound ? "line_mp4_files_unreadable_sound.mp4" : "line_mp4_files_unreadable.mp4");
    QFile in(from);
    if (from.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    // The second movie box, by its type after its size.
    const int first = bytes.indexOf("moov");
    const int second = first < 0 ? -1 : bytes.indexOf("moov", first + 4);
    if (second < 0)
        return {};
    bytes.replace(second, 4, "free");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

QString HlsSegmentsEachWithItsInit()
{
    // The segments JoinedFmp4Segments joins after their one init.
    if (JoinedFmp4Segments(false).isEmpty())
        return {};
    const QString init = pipetest::ScratchPath("line_hls_fmp4_init.mp4");
    QStringList pieces;
    for (int i = 0;; ++i) {
        const QString segment = pipetest::ScratchPath(QString("line_hls_fmp4_%1.m4s").arg(i));
        if (!QFileInfo::exists(segment))
            break;
        pieces << init << segment;
    }
    return pieces.size() < 4 ? QString() : joinedtest::Joined("line_hls_fmp4_each_init.mp4", pieces);
}

QString HlsSoundSegmentsEachWithAnInit(bool initsOfTheirOwn)
{
    if (JoinedFmp4Segments(true).isEmpty())
        return {};
    QFile init(pipetest::ScratchPath("line_hls_fmp4_sound_init.mp4"));
    if (!init.open(QIODevice::ReadOnly))
        return {};
    const QByteArray initBytes = init.readAll();
    const int handler = initBytes.indexOf("VideoHandler");
    if (handler < 0)
        return {};
    QStringList pieces;
    for (int i = 0;; ++i) {
        const QString segment = pipetest::ScratchPath(QString("line_hls_fmp4_sound_%1.m4s").arg(i));
        if (!QFileInfo::exists(segment))
            break;
        QString itsInit = init.fileName();
        if (initsOfTheirOwn) {
            QByteArray own = initBytes;
            own[handler + 11] = char('A' + i);
            itsInit = pipetest::ScratchPath(QString("line_hls_fmp4_sound_init_%1.mp4").arg(i));
            QFile out(itsInit);
            if (!out.open(QIODevice::WriteOnly) || out.write(own) != own.size())
                return {};
        }
        pieces << itsInit << segment;
    }
    return pieces.size() < 6 ? QString()
                             : joinedtest::Joined(initsOfTheirOwn ? "line_hls_fmp4_sound_own_inits.mp4"
                                                                  : "line_hls_fmp4_sound_each_init.mp4",
                                                  pieces);
}

std::vector<int64_t> ThreeMp4FilesOfTwoSecondsPictures()
{
    std::vector<int64_t> v;
    for (int i = 0; i < 150; ++i)
        v.push_back(i * kFrame);
    return v;
}

std::vector<int64_t> JoinedMp4FilesPictures()
{
    std::vector<int64_t> v;
    for (int i = 0; i < 100; ++i)
        v.push_back(i * kFrame);
    return v;
}

}  // namespace linesources
