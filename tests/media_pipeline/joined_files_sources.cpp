// Sources of line_sources.h: Ogg, Matroska, WebM and AVI files joined with
// cat, each file's times starting at 0.
#include "line_sources.h"

#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <QStringList>

#include <algorithm>

namespace linesources {

namespace {

// How a file is coded and written.
struct Form {
    const char* format;
    const char* extension;
    QStringList video; // the pictures' encoder and its options
    QStringList sound; // the sound's (with `sound` of the file below: its encoder comes from there)
};

const Form kOgg{"ogg", "ogg", {"-c:v", "libtheora", "-q:v", "9", "-g", "10"}, {}};

// One file of the content from `from` s on, `seconds` long: pictures at
// `scale` times kWidth x kHeight (none where `scale` is 0) with their
// clock, and the tone bursts in `sound` (none where its codec is empty).
QString OneFile(double from, double seconds, int scale, const OggSound& sound, const QString& stem, const Form& form)
{
    const double length = std::max(5.0, from + seconds);
    const QString cut = QString("trim=start=%1:duration=%2,setpts=PTS-STARTPTS").arg(from).arg(seconds);
    QStringList args;
    if (scale > 0) {
        args << "-f" << "lavfi" << "-i"
             << QString("color=black:size=%1x%2:rate=25:duration=%3").arg(kWidth).arg(kHeight).arg(length);
    }
    const bool withSound = sound.codec != nullptr;
    if (withSound) {
        args << "-f" << "lavfi" << "-i"
             << QString("aevalsrc='if(lt(mod(t,%1),%2),0.8*sin(2*PI*1000*t),0)':s=%3:d=%4")
                    .arg(kBeepEvery / 1e6)
                    .arg(kBeepLength / 1e6)
                    .arg(sound.rate)
                    .arg(length);
    }
    if (scale > 0) {
        // Drawn at kWidth x kHeight and scaled up after, so the clock reads
        // the same once scaled back.
        QString draw = pictureclock::Filter() + "," + cut;
        if (scale > 1)
            draw += QString(",scale=%1:%2:flags=neighbor").arg(scale * kWidth).arg(scale * kHeight);
        args << "-vf" << draw << form.video;
    }
    if (withSound) {
        args << "-af" << "a" + QString(cut).replace("setpts", "asetpts") << "-ac" << QString::number(sound.channels)
             << "-c:a" << sound.codec << form.sound;
    }
    args << "-f" << form.format;
    return pipetest::MakeMedia(QString("%1_%2.%3").arg(stem).arg(from).arg(form.extension), args);
}

QString JoinedFiles(const QString& stem, const std::vector<OggJoinedFile>& files, const Form& form)
{
    QStringList made;
    double from = 0;
    for (const OggJoinedFile& file : files) {
        const QString one = OneFile(from, file.seconds, file.scale, file.sound, stem, form);
        if (one.isEmpty())
            return {};
        made << one;
        from += file.seconds;
    }
    return joinedtest::Joined(stem + "." + form.extension, made);
}

QString JoinedOgg(const QString& stem, const std::vector<OggJoinedFile>& files)
{
    return JoinedFiles(stem, files, kOgg);
}

const OggSound kVorbis{"libvorbis", 48000, 1};

} // namespace

QString JoinedOggFiles(const QString& stem, const std::vector<OggJoinedFile>& files)
{
    return JoinedOgg(stem, files);
}

QString JoinedOggFiles(bool sound)
{
    const OggSound s = sound ? kVorbis : OggSound{};
    return JoinedOgg(sound ? "line_ogg_files_sound" : "line_ogg_files", {{2, 1, s}, {2, 1, s}});
}

QString JoinedOggFilesOfOtherSizes(bool sound)
{
    const OggSound s = sound ? kVorbis : OggSound{};
    return JoinedOgg(sound ? "line_ogg_sizes_sound" : "line_ogg_sizes", {{2, 1, s}, {2, 2, s}});
}

QString JoinedMatroskaFiles(bool sound)
{
    const Form mkv{"matroska", "mkv", {"-c:v", "libx264", "-qp", "10", "-g", "10", "-bf", "0"}, {"-b:a", "96k"}};
    const OggSound aac{"aac", 48000, 1};
    return JoinedFiles(sound ? "line_mkv_files_sound" : "line_mkv_files", {{2, 1, sound ? aac : OggSound{}},
                                                                          {2, 1, sound ? aac : OggSound{}}},
                       mkv);
}

QString JoinedWebmFiles(bool sound)
{
    const Form webm{"webm", "webm", {"-c:v", "libvpx", "-b:v", "400k", "-g", "10"}, {}};
    const OggSound opus{"libopus", 48000, 1};
    return JoinedFiles(sound ? "line_webm_files_sound" : "line_webm_files",
                       {{2, 1, sound ? opus : OggSound{}}, {2, 1, sound ? opus : OggSound{}}}, webm);
}

QString JoinedAviFiles(bool sound)
{
    const Form avi{"avi", "avi", {"-c:v", "mpeg4", "-q:v", "2", "-g", "10", "-bf", "0"}, {"-b:a", "128k"}};
    const OggSound mp3{"libmp3lame", 48000, 1};
    return JoinedFiles(sound ? "line_avi_files_sound" : "line_avi_files",
                       {{2, 1, sound ? mp3 : OggSound{}}, {2, 1, sound ? mp3 : OggSound{}}}, avi);
}

QString JoinedOggShapeChange()
{
    // A white disc, its radius a third of the height, below the clock's rows.
    const QString disc = "if(lt(hypot(X-W/2,Y-H/2-4),H/3),235,60)";
    const struct {
        const char* size;
        double from;
    } kFiles[] = {{"160x90", 0}, {"120x120", 2}};
    QStringList made;
    for (const auto& f : kFiles) {
        const QString one = pipetest::MakeMedia(
            QString("line_ogg_shape_%1.ogg").arg(f.from),
            {"-f", "lavfi", "-i", QString("color=black:size=%1:rate=25:duration=4").arg(f.size), "-vf",
             pictureclock::Filter(disc) + QString(",trim=start=%1:duration=2,setpts=PTS-STARTPTS").arg(f.from),
             "-c:v", "libtheora", "-q:v", "9", "-g", "10", "-f", "ogg"});
        if (one.isEmpty())
            return {};
        made << one;
    }
    return joinedtest::Joined("line_ogg_shape.ogg", made);
}

std::vector<int64_t> TwoFilesOfTwoSecondsPictures()
{
    std::vector<int64_t> v;
    for (int i = 0; i < 100; ++i)
        v.push_back(i * 40000);
    return v;
}

}  // namespace linesources
