// Sources of line_sources.h: complete fragmented MP4 files, each with its
// own 'ftyp' and movie box, joined with cat; each file's times start at 0.
#include "line_sources.h"

#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <QStringList>

namespace linesources {

namespace {

constexpr int64_t kFrame = 40000; // 25 fps

struct Cut {
    double from, seconds; // content seconds
    int scale;            // the pictures' size in kWidth x kHeight
};

// One file of the content from `cut.from` on, its clock drawn before the
// cut (each picture keeps its content time), its times starting at 0.
QString Mp4Piece(const Cut& cut, bool sound, const QString& stem)
{
    QStringList args{"-f", "lavfi", "-i", QString("color=black:size=%1x%2:rate=25:duration=5").arg(kWidth).arg(kHeight)};
    if (sound)
        args << "-f" << "lavfi" << "-i"
             << QString("aevalsrc='if(lt(mod(t,%1),%2),0.8*sin(2*PI*1000*t),0)':s=48000:d=5")
                    .arg(kBeepEvery / 1e6)
                    .arg(kBeepLength / 1e6);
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
    args << "-c:v" << "libx264" << "-qp" << "10" << "-x264-params" << "keyint=10:min-keyint=10:scenecut=0:bframes=0"
         << "-pix_fmt" << "yuv420p";
    if (sound)
        args << "-c:a" << "aac" << "-b:a" << "96k";
    else
        args << "-an";
    // Left to itself the muxer shifts the sound's priming to 0 by stretching
    // the first picture by 21 ms.
    args << "-movflags" << "frag_keyframe+empty_moov" << "-avoid_negative_ts" << "disabled" << "-f" << "mp4";
    return pipetest::MakeMedia(
        QString("%1_%2%3_cut2.mp4").arg(stem).arg(cut.from).arg(sound ? "_sound" : ""), args);
}

QString JoinedMp4(bool sound, const QString& stem, const std::vector<Cut>& cuts)
{
    QStringList pieces;
    for (const Cut& cut : cuts) {
        const QString piece = Mp4Piece(cut, sound, stem);
        if (piece.isEmpty())
            return {};
        pieces << piece;
    }
    return joinedtest::Joined(stem + (sound ? "_sound.mp4" : ".mp4"), pieces);
}

} // namespace

QString JoinedMp4Files(bool sound)
{
    return JoinedMp4(sound, "line_mp4_files", {{0, 1.2, 1}, {1.2, 1.6, 1}, {2.8, 1.2, 1}});
}

QString JoinedMp4FilesOfOtherSizes(bool sound)
{
    return JoinedMp4(sound, "line_mp4_sizes", {{0, 1.2, 1}, {1.2, 1.6, 2}, {2.8, 1.2, 1}});
}

std::vector<int64_t> JoinedMp4FilesPictures()
{
    std::vector<int64_t> v;
    for (int i = 0; i < 100; ++i)
        v.push_back(i * kFrame);
    return v;
}

}  // namespace linesources
