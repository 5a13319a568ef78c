// Sources of line_sources.h in MP4: edit lists that start between key
// pictures, and fragmented pieces joined with cat.
#include "line_sources.h"

#include "ffprobe_json.h"
#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtEndian>

#include <functional>

namespace linesources {

namespace {

constexpr int64_t kFrame = 40000;
constexpr int kCutPictures = 88;   // 0.48 s to 3.96 s
constexpr int kFirstClock = 48;    // the picture of 0.48 s

QString Named(const char* stem, bool sound)
{
    return QString("%1%2.mp4").arg(stem).arg(sound ? "_sound" : "");
}

// 4 s at 25 fps with a key picture every second and B pictures, the clock
// drawn into every picture, in H.264 or HEVC; with sound, a burst every
// half second.
QString LongGroups(bool sound, bool hevc)
{
    QStringList args{"-f", "lavfi", "-i",
                     QString("color=black:size=%1x%2:rate=25:duration=4").arg(kWidth).arg(kHeight)};
    if (sound)
        args << "-f" << "lavfi" << "-i"
             << QString("aevalsrc='if(lt(mod(t,%1),%2),0.8*sin(2*PI*1000*t),0)':s=48000:d=4")
                    .arg(kBeepEvery / 1e6)
                    .arg(kBeepLength / 1e6);
    args << "-vf" << pictureclock::Filter();
    if (hevc)
        args << "-c:v" << "libx265" << "-x265-params"
             << "keyint=25:min-keyint=25:scenecut=0:bframes=3:b-adapt=0:log-level=error" << "-tag:v" << "hvc1";
    else
        args << "-c:v" << "libx264" << "-qp" << "10" << "-x264-params"
             << "keyint=25:min-keyint=25:scenecut=0:bframes=3:b-adapt=0";
    args << "-pix_fmt" << "yuv420p";
    if (sound)
        args << "-c:a" << "aac" << "-b:a" << "96k";
    else
        args << "-an";
    return pipetest::MakeMedia(Named(hevc ? "line_long_groups_hevc" : "line_long_groups", sound), args);
}

// Cut by stream copy 0.455 s in: between the first two key pictures.
QString CutBetweenKeys(bool sound, bool hevc)
{
    const QString whole = LongGroups(sound, hevc);
    if (whole.isEmpty())
        return {};
    return pipetest::MakeMedia(Named(hevc ? "line_edit_mid_group_hevc" : "line_edit_mid_group", sound),
                               {"-ss", "0.455", "-i", whole, "-c", "copy"});
}

// The sample table's list of key pictures without its first entry: the
// count one less, the later entries moved up, the box left its size.
bool DropFirstKeyMark(QByteArray* mp4)
{
    const int at = mp4->indexOf("stss");
    if (at < 4 || at + 12 > mp4->size())
        return false;
    uchar* box = reinterpret_cast<uchar*>(mp4->data()) + at;
    const quint32 count = qFromBigEndian<quint32>(box + 8);
    if (count < 2 || at + 12 + int(count) * 4 > mp4->size() || qFromBigEndian<quint32>(box + 12) != 1)
        return false;
    qToBigEndian<quint32>(count - 1, box + 8);
    for (quint32 i = 0; i + 1 < count; ++i)
        qToBigEndian<quint32>(qFromBigEndian<quint32>(box + 16 + 4 * i), box + 12 + 4 * i);
    qToBigEndian<quint32>(0, box + 12 + 4 * (count - 1));
    return true;
}

} // namespace

QString EditBetweenKeys(bool sound)
{
    return CutBetweenKeys(sound, false);
}

QString HevcEditBetweenKeys(bool sound)
{
    return CutBetweenKeys(sound, true);
}

namespace {

quint32 Be32(const QByteArray& b, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

void PutBe32(QByteArray* b, int at, quint32 v)
{
    qToBigEndian<quint32>(v, reinterpret_cast<uchar*>(b->data()) + at);
}

// An empty edit of `shift` (in the movie's time scale) put before every
// track's edits, the durations grown by as much. The movie box must come
// after the media data, so the chunk offsets stay where they are.
bool ShiftForward(QByteArray* mp4, quint32 shift)
{
    const int moov = mp4->indexOf("moov") - 4;
    const int mdat = mp4->indexOf("mdat") - 4;
    if (moov < 0 || mdat < 0 || mdat > moov)
        return false;
    QList<int> lists;
    for (int at = mp4->indexOf("elst", moov); at >= 0; at = mp4->indexOf("elst", at + 4))
        lists.prepend(at - 4);
    if (lists.isEmpty())
        return false;
    for (int list : lists) {
        if (mp4->at(list + 8) != 0) // version 0 entries only
            return false;
        const int edts = mp4->lastIndexOf("edts", list) - 4;
        const int trak = mp4->lastIndexOf("trak", list) - 4;
        const int tkhd = mp4->indexOf("tkhd", trak) - 4;
        if (edts < 0 || trak < 0 || tkhd < 0 || mp4->at(tkhd + 8) != 0)
            return false;
        for (int box : {list, edts, trak, moov})
            PutBe32(mp4, box, Be32(*mp4, box) + 12);
        PutBe32(mp4, list + 12, Be32(*mp4, list + 12) + 1);
        QByteArray empty(12, '\0');
        PutBe32(&empty, 0, shift);
        PutBe32(&empty, 4, 0xFFFFFFFF); // no media: an empty edit
        PutBe32(&empty, 8, 0x10000);    // at normal rate
        mp4->insert(list + 16, empty);
        PutBe32(mp4, tkhd + 28, Be32(*mp4, tkhd + 28) + shift);
    }
    const int mvhd = mp4->indexOf("mvhd") - 4;
    if (mvhd < 0 || mp4->at(mvhd + 8) != 0)
        return false;
    PutBe32(mp4, mvhd + 24, Be32(*mp4, mvhd + 24) + shift);
    return true;
}

// A copy of `from` named after `stem`, its bytes changed by `edit`.
QString Edited(const QString& from, const char* stem, bool sound, const std::function<bool(QByteArray*)>& edit)
{
    if (from.isEmpty())
        return {};
    const QString path = pipetest::ScratchPath(Named(stem, sound));
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    if (!edit(&bytes))
        return {};
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

QString HevcEditShiftedForward(bool sound)
{
    return Edited(HevcEditBetweenKeys(sound), "line_edit_forward_hevc", sound,
                  [](QByteArray* b) { return ShiftForward(b, 500); });
}

QString EditWithoutKeyBefore(bool sound)
{
    return Edited(EditBetweenKeys(sound), "line_edit_no_key", sound, &DropFirstKeyMark);
}

QString HevcEditWithoutKeyBefore(bool sound)
{
    return Edited(HevcEditBetweenKeys(sound), "line_edit_no_key_hevc", sound, &DropFirstKeyMark);
}

std::vector<int64_t> EditBetweenKeysPictures()
{
    std::vector<int64_t> v;
    for (int i = 0; i < kCutPictures; ++i)
        v.push_back(i * kFrame);
    return v;
}

std::vector<int> EditBetweenKeysClocks()
{
    std::vector<int> v;
    for (int i = 0; i < kCutPictures; ++i)
        v.push_back(kFirstClock + 4 * i);
    return v;
}

}  // namespace linesources

namespace linesources {

QString JoinedFmp4Segments(bool sound)
{
    const QString stem = sound ? "line_hls_fmp4_sound" : "line_hls_fmp4";
    const QString joined = pipetest::ScratchPath(stem + ".mp4");
    if (QFileInfo::exists(joined))
        return joined;
    const QString playlist = pipetest::ScratchPath(stem + ".m3u8");
    const QString init = stem + "_init.mp4";
    const QString segments = pipetest::ScratchPath(stem + "_%d.m4s");
    QStringList args{"-f", "lavfi", "-i",
                     QString("color=black:size=%1x%2:rate=25:duration=3").arg(kWidth).arg(kHeight)};
    if (sound)
        args << "-f" << "lavfi" << "-i"
             << QString("aevalsrc='if(lt(mod(t,%1),%2),0.8*sin(2*PI*1000*t),0)':s=48000:d=3")
                    .arg(kBeepEvery / 1e6)
                    .arg(kBeepLength / 1e6);
    args << "-vf" << pictureclock::Filter() << "-c:v" << "libx264" << "-qp" << "10" << "-x264-params"
         << "keyint=10:min-keyint=10:scenecut=0:bframes=3:b-adapt=0" << "-pix_fmt" << "yuv420p";
    if (sound)
        args << "-c:a" << "aac" << "-b:a" << "96k";
    args << "-f" << "hls" << "-hls_segment_type" << "fmp4" << "-hls_time" << "0.75" << "-hls_playlist_type" << "vod"
         << "-hls_fmp4_init_filename" << init << "-hls_segment_filename" << segments;
    QByteArray out;
    if (testsupport::runProgram("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args +
                                              QStringList{playlist},
                                &out) != 0)
        return {};
    QStringList pieces{pipetest::ScratchPath(init)};
    for (int i = 0; QFile::exists(QString(segments).replace("%d", QString::number(i))); ++i)
        pieces << QString(segments).replace("%d", QString::number(i));
    return joinedtest::Joined(stem + ".mp4", pieces);
}

std::vector<int64_t> JoinedFmp4SegmentsPictures()
{
    std::vector<int64_t> v;
    for (int i = 0; i < 75; ++i)
        v.push_back(i * kFrame);
    return v;
}

}  // namespace linesources
