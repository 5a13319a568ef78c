/*
 * Makes short test media whose stored times misbehave (joined pieces, leaps, late stamps, holes in
 * the sound) and states what a correct reading of each should give. A source function hands
 * argument lists to pipetest::MakeMedia, joins the results where it needs several, and returns a
 * path, or an empty string once a step fails. Beside it stands a function listing where its
 * pictures belong on one continuous line, in microseconds from 0. Kinds() binds both into table
 * rows, and the functions at the end derive clocks, line lengths and expected sound bursts from a
 * row, or measure the bursts in a decoded file. Pictures carry a drawn clock and the sound carries
 * tone bursts, so content can be recognised whatever its stamps say.
 */
#include "line_sources.h"

#include <QFile>

#include "ffprobe_json.h"
#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace linesources {

namespace {

// Times are whole microseconds throughout, so a picture lasts 1000000 / 25 = 40000 at 25 fps and
// 1000000 / 5 = 200000 at 5 fps.
constexpr int64_t kSecond = 1000000;
constexpr int64_t kFrame25 = 40000;
constexpr int64_t kFrame5 = 200000;

// Small pictures keep long sources cheap; B pictures make the decoding and
// presentation orders differ as in real files.
const QStringList kH264{"-c:v", "libx264", "-qp", "10", "-x264-params",
                        "keyint=10:min-keyint=10:scenecut=0:bframes=3:b-adapt=0", "-pix_fmt", "yuv420p"};

// The same key distance and B picture pattern as kH264, so a cut falls at the same place within a
// group of pictures whichever of the two codecs is used.
const QStringList kHevc{"-c:v", "libx265", "-x265-params",
                        "keyint=10:min-keyint=10:scenecut=0:bframes=3:b-adapt=0:log-level=error", "-pix_fmt",
                        "yuv420p"};

const QStringList kMpeg2{"-c:v", "mpeg2video", "-q:v", "2", "-g", "10", "-bf", "2"};

QString Size()
{
    return QString("%1x%2").arg(kWidth).arg(kHeight);
}

// Content from `from` to `to` seconds at `rate`, the clock drawn before any
// cut, so each picture keeps the time it has in the whole.
QStringList ClockSource(double seconds, int rate)
{
    // This is just the black input. The clock comes from the -vf that callers add, and they cut
    // with output options, which act after the filter: a 4 s source cut with -ss 2 therefore
    // begins with the clock of 2 s, not of 0.
    return {"-f", "lavfi", "-i", QString("color=black:size=%1:rate=%2:duration=%3").arg(Size()).arg(rate).arg(seconds)};
}

// With sound: a tone burst at every multiple of kBeepEvery of content time,
// silence between; without: no sound stream.
QStringList Sound(bool sound, double seconds)
{
    if (!sound)
        return {};
    // An amplitude of 0.8 is about 26200 in 16-bit samples, well above the 8000 that BurstStartsIn
    // takes for loud, which leaves room for what lossy coding changes.
    return {"-f", "lavfi", "-i",
            QString("aevalsrc='if(lt(mod(t,%1),%2),0.8*sin(2*PI*1000*t),0)':s=48000:d=%3")
                .arg(kBeepEvery / 1e6)
                .arg(kBeepLength / 1e6)
                .arg(seconds)};
}

QStringList SoundCodec(bool sound)
{
    return sound ? QStringList{"-c:a", "aac", "-b:a", "96k"} : QStringList{"-an"};
}

QString Named(const QString& stem, bool sound, const char* ext)
{
    // The variants with and without sound get different names, such as line_still_sound.mp4 and
    // line_still.mp4, so that neither takes the other's place on disk.
    return QString("%1%2.%3").arg(stem).arg(sound ? "_sound" : "").arg(ext);
}

std::vector<int64_t> Steady(int64_t from, int count, int64_t step)
{
    // Each time is computed from the index, so nothing accumulates: Steady(0, 100, 40000) ends at
    // 99 * 40000 = 3960000. The count leaves the end itself out, and a count of 0 gives an empty
    // list.
    std::vector<int64_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(from + i * step);
    return v;
}

} // namespace

QString JoinedDifferentStarts(bool sound)
{
    // With ffmpeg's default delays this piece starts at 1.4 s and ends near 3.4 s. The second
    // starts near 0, so the times of the joined file step backwards at the seam.
    const QString first = pipetest::MakeMedia(
        Named("line_start14_a", sound, "ts"),
        ClockSource(4, 25) + Sound(sound, 4) + QStringList{"-vf", pictureclock::Filter(), "-t", "2"} +
            SoundCodec(sound) + kH264 + QStringList{"-f", "mpegts"});
    // The second half: its clock goes on from 2 s, its file times start at 0.
    const QString second = pipetest::MakeMedia(
        Named("line_start14_b", sound, "ts"),
        ClockSource(4, 25) + Sound(sound, 4) + QStringList{"-vf", pictureclock::Filter(), "-ss", "2"} +
            SoundCodec(sound) + kH264 + QStringList{"-muxdelay", "0", "-muxpreload", "0", "-f", "mpegts"});
    // A join of fewer pieces would no longer match the expected pictures, so one failed piece
    // makes the whole source fail with an empty path.
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined(Named("line_start14", sound, "ts"), {first, second});
}

std::vector<int64_t> JoinedDifferentStartsPictures()
{
    // Two halves of 50 pictures each: on the line they follow one another without a seam, the
    // second half's first picture at 2000000.
    return Steady(0, 100, kFrame25);
}

QString JoinedOverlappingByAPicture(bool sound)
{
    // The first piece's pictures run from 0.08 s (its B pictures' delay) to
    // 2.04 s; the second's start at 2.04 s, as an offset that large leaves
    // them.
    const QStringList from0{"-muxdelay", "0", "-muxpreload", "0", "-f", "mpegts"};
    // Its 50 pictures end at 0.08 + 49 * 0.04 = 2.04 s, exactly the stamp on which the second
    // piece opens, so two different pictures share one time.
    const QString first = pipetest::MakeMedia(
        Named("line_overlap_a", sound, "ts"),
        ClockSource(4, 25) + Sound(sound, 4) + QStringList{"-vf", pictureclock::Filter(), "-t", "2"} +
            SoundCodec(sound) + kH264 + from0);
    const QString second = pipetest::MakeMedia(
        Named("line_overlap_b", sound, "ts"),
        ClockSource(4, 25) + Sound(sound, 4) + QStringList{"-vf", pictureclock::Filter(), "-ss", "2"} +
            SoundCodec(sound) + kH264 + QStringList{"-output_ts_offset", "2.04"} + from0);
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined(Named("line_overlap", sound, "ts"), {first, second});
}

std::vector<int64_t> JoinedOverlappingByAPicturePictures()
{
    // The shared stamp costs no picture: the first piece's last belongs at 1960000 and the
    // second's first at 2000000, one frame apart.
    return Steady(0, 100, kFrame25);
}

namespace {

// Six seconds cut in three TS pieces joined byte after byte, the middle two
// seconds in `middle` with its sound (where it has sound) coded by
// `middleSound`, the others H.264, the first with AAC, the last with
// `lastSound`; files named after `stem`.
QString ThreeCodecPieces(bool sound, const QString& stem, const QStringList& middle,
                         const QStringList& middleSound = SoundCodec(true), const QStringList& lastSound = SoundCodec(true))
{
    struct Cut {
        const char* piece;
        QStringList range;
        // A reference is enough, since kH264 and `middle` both outlive the array. That holds too
        // where a caller passes a temporary list, which lives until the full call expression ends.
        const QStringList& codec;
        QStringList sound;
    };
    // The three ranges are 0 to 2 s, 2 to 4 s and 4 s to the end of the 6 s source, 50 pictures
    // each. Without sound every piece gets -an, whatever `middleSound` and `lastSound` hold.
    const Cut cuts[] = {{"_a", {"-t", "2"}, kH264, SoundCodec(sound)},
                        {"_b", {"-ss", "2", "-t", "2"}, middle, sound ? middleSound : SoundCodec(false)},
                        {"_c", {"-ss", "4"}, kH264, sound ? lastSound : SoundCodec(false)}};
    QStringList pieces;
    for (const Cut& c : cuts) {
        // The pieces are muxed in separate runs, so each starts its own times and its own stream
        // tables again. The join then changes codec in mid-file with no new file in between.
        const QString piece = pipetest::MakeMedia(
            Named(stem + c.piece, sound, "ts"), ClockSource(6, 25) + Sound(sound, 6) +
                                                    QStringList{"-vf", pictureclock::Filter()} + c.range +
                                                    c.sound + c.codec + QStringList{"-f", "mpegts"});
        if (piece.isEmpty())
            return {};
        pieces << piece;
    }
    return joinedtest::Joined(Named(stem, sound, "ts"), pieces);
}

} // namespace

QString CodecChange(bool sound)
{
    return ThreeCodecPieces(sound, "line_codec", kMpeg2);
}

std::vector<int64_t> CodecChangePictures()
{
    // 3 * 50 pictures. The change of codec leaves no mark on the line.
    return Steady(0, 150, kFrame25);
}

namespace {

// A length both streams can be cut at: 48 pictures of 40 ms and 80 sound frames of 24 ms. Another
// value must stay a multiple of both, or a piece's sound and pictures would differ in length.
constexpr int64_t kDropPiece = 1920000;

// Three pieces of 1.92 s of the same content, each a TS file of its own
// starting its times at 1.4 s with the same stream ids, joined byte after
// byte; each piece with or without pictures and sound as told. The sound is
// MPEG audio, whose frames (24 ms) fill a piece exactly: where a piece is
// laid by its sound, its sound's length is its content's.
// The packet ids a piece's pictures and sound sit on: 256 and 257 as
// ffmpeg's defaults, or moved.
struct DropPiece {
    bool pictures;
    bool sound;
    int videoPid = 256;
    int soundPid = 257;
};
// Makes one file for each entry of `kinds`, cut from consecutive stretches of the same source, and
// joins them in order. The whole source is as long as all pieces together, so the clock and the
// bursts run on across the pieces.
QString Pieces(const char* stem, const std::vector<DropPiece>& kinds)
{
    const int count = int(kinds.size());
    const double seconds = count * kDropPiece / 1e6;
    bool anySound = false;
    QStringList pieces;
    for (int i = 0; i < count; ++i) {
        QStringList range;
        // With three pieces the ranges are up to 1.92 s, 1.92 s from 1.92 s on, and from 3.84 s to
        // the end. The last piece takes no -t, as the source ends there by itself.
        if (i > 0)
            range << "-ss" << QString::number(i * kDropPiece / 1e6);
        if (i + 1 < count)
            range << "-t" << QString::number(kDropPiece / 1e6);
        // The sound input is given even to a piece without sound, where -an leaves it out of the
        // output. The argument lists thus differ just in their output options.
        QStringList args = ClockSource(seconds, 25) + Sound(true, seconds) +
                           QStringList{"-vf", pictureclock::Filter()} + range;
        if (kinds[i].pictures)
            args << kH264 << "-streamid" << QString("0:%1").arg(kinds[i].videoPid);
        else
            args << "-vn";
        // -streamid addresses a stream by its index in the output: sound is stream 1 behind
        // pictures, but stream 0 where it is alone. Naming the id outright keeps a piece of sound
        // alone on 257, where the first stream would otherwise take 256.
        if (kinds[i].sound)
            args << "-c:a" << "mp2" << "-b:a" << "128k" << "-streamid"
                 << QString("%1:%2").arg(kinds[i].pictures ? 1 : 0).arg(kinds[i].soundPid);
        else
            args << "-an";
        // One piece with sound is enough to give the join the _sound name, so a join that is
        // silent throughout is kept apart from it.
        anySound = anySound || kinds[i].sound;
        // The name spells out what a piece holds, for instance line_moved_pids_2_v_a_moved.ts, so
        // pieces of the same stem and index but different content do not overwrite each other.
        const bool moved = kinds[i].videoPid != 256 || kinds[i].soundPid != 257;
        const QString made = pipetest::MakeMedia(QString("%1_%2%3%4%5.ts")
                                                     .arg(stem)
                                                     .arg(i)
                                                     .arg(kinds[i].pictures ? "_v" : "")
                                                     .arg(kinds[i].sound ? "_a" : "")
                                                     .arg(moved ? "_moved" : ""),
                                                 args + QStringList{"-f", "mpegts"});
        if (made.isEmpty())
            return {};
        pieces << made;
    }
    return joinedtest::Joined(Named(stem, anySound, "ts"), pieces);
}
QString Dropout(const char* stem, const DropPiece (&kinds)[3])
{
    return Pieces(stem, {kinds[0], kinds[1], kinds[2]});
}

} // namespace

QString SoundDropsOut(bool sound)
{
    // With `sound` false all three pieces hold pictures alone, and the file is a plain join of
    // like pieces.
    return Dropout("line_sound_drop", {{true, sound}, {true, false}, {true, sound}});
}

std::vector<int64_t> SoundDropsOutPictures()
{
    // 3 * 48 = 144 pictures, the last at 5720000. Sources that differ just in where sound is
    // present or which ids are used share this list, since their pictures are the same.
    return Steady(0, 3 * int(kDropPiece / kFrame25), kFrame25);
}

QString SoundStartsLater(bool sound)
{
    return Dropout("line_sound_later", {{true, false}, {true, sound}, {true, sound}});
}

QString MovedPids(bool sound)
{
    // The third piece swaps the two ids: its pictures arrive on 257, where the first piece had its
    // sound, and its sound on 256. The soundless piece between them means that 257 carries nothing
    // for 1.92 s before it changes its kind.
    return Pieces("line_moved_pids", {{true, sound}, {true, false}, {true, sound, 257, 256}});
}

QString MovedPidsAfterSilence(bool sound)
{
    // Here 257 is first used at all by the second piece's pictures, as the first piece has no
    // sound to put there.
    return Pieces("line_moved_late", {{true, false}, {true, sound, 257, 256}});
}

std::vector<int64_t> MovedPidsAfterSilencePictures()
{
    return Steady(0, 2 * int(kDropPiece / kFrame25), kFrame25);
}

// The parameter is ignored because the middle piece consists of sound alone: without it that piece
// would have no stream left.
QString PicturesDropOut(bool)
{
    return Dropout("line_picture_drop", {{true, true}, {false, true}, {true, true}});
}

namespace {

// MPEG audio's encoder delay (481 samples at 48 kHz): each piece's sound
// begins this long before its pictures, and the line with it.
constexpr int64_t kMpegAudioLead = 10021;

std::vector<int64_t> PicturesDropOutContent()
{
    // The pictures on their content's own time: 48 from 0 to 1880000, then 48 from 3840000 to
    // 5720000. The 1.92 s between them, filled by sound alone, stay open as a gap.
    const int pictures = int(kDropPiece / kFrame25);
    std::vector<int64_t> v = Steady(0, pictures, kFrame25);
    for (int64_t t : Steady(2 * kDropPiece, pictures, kFrame25))
        v.push_back(t);
    return v;
}

} // namespace

std::vector<int64_t> PicturesDropOutPictures()
{
    std::vector<int64_t> v = PicturesDropOutContent();
    // The line starts with the sound, so the pictures sit later by its lead: the first at 10021
    // instead of 0, the last at 5730021.
    for (int64_t& t : v)
        t += kMpegAudioLead;
    return v;
}

std::vector<int> PicturesDropOutClocks()
{
    // The clocks come from the content's times, not from the shifted ones, since the drawn clock
    // knows nothing of the lead. Taken from the line, the first picture's 10021 would round to
    // clock 1, while the picture shows 0.
    std::vector<int> v;
    for (int64_t t : PicturesDropOutContent())
        v.push_back(ClockOf(t));
    return v;
}

QString MissedPause(bool sound)
{
    // Picture 50, due at 2 s, and all after it are stamped 10.4 s later, so the times leap from
    // 1.96 s to 12.4 s. The shift stands behind the clock filter, so the clock does not see it.
    // With passthrough ffmpeg does not fill the leap with repeated pictures.
    QStringList args = ClockSource(4, 25) + Sound(sound, 4) +
                       QStringList{"-vf", pictureclock::Filter() + ",setpts='PTS+if(gte(N,50),10.4/TB,0)'",
                                   "-fps_mode", "passthrough"};
    // The sound leaps by the same amount at the same content time, so the two streams stay in step
    // across the pause. The inner quotes keep the commas of the expression from ending the filter.
    if (sound)
        args << "-af" << "asetpts='PTS+if(gte(T,2),10.4/TB,0)'";
    return pipetest::MakeMedia(Named("line_missed_pause", sound, "ts"),
                               args + SoundCodec(sound) + kH264 + QStringList{"-f", "mpegts"});
}

std::vector<int64_t> MissedPausePictures()
{
    // The pause is absent from the line: picture 50 follows picture 49 after 40000, as though
    // nothing had been added.
    return Steady(0, 100, kFrame25);
}

QString HiddenPause(bool sound)
{
    // Between 4 and 6 s the brightness is random over 16 to 235, which codes to far more bytes
    // than flat grey. The leap comes at picture 125, at 5 s, so large pictures lie on both sides
    // of it.
    QStringList args = ClockSource(10, 25) + Sound(sound, 10) +
                       QStringList{"-vf",
                                   pictureclock::Filter("if(between(T,4,6),16+random(1)*219,128)") +
                                       ",setpts='PTS+if(gte(N,125),10.2/TB,0)'",
                                   "-fps_mode", "passthrough"};
    if (sound)
        args << "-af" << "asetpts='PTS+if(gte(T,5),10.2/TB,0)'";
    return pipetest::MakeMedia(Named("line_hidden_pause", sound, "ts"),
                               args + SoundCodec(sound) + kH264 + QStringList{"-f", "mpegts"});
}

std::vector<int64_t> HiddenPausePictures()
{
    // 250 pictures of 40 ms, the 10 s of content without the added 10.2 s.
    return Steady(0, 250, kFrame25);
}

namespace {

// One HLS-like segment: `count` pictures of `size` at `rate` whose clock
// goes on from `from` s of content, sound with the bursts of that content,
// the segment's own times starting at 1.4 s (ffmpeg's default) plus `offset`.
QString Segment(const char* stem, bool sound, double from, int count, const QString& size, const QString& rate,
                double offset)
{
    // Any rate string other than "15" is taken as 30000/1001: 30 pictures at 15 fps last 2 s, 60
    // at the other rate 2.002 s.
    const double seconds = count * (rate == "15" ? 1.0 / 15 : 1001.0 / 30000);
    // The clock is drawn small and the picture scaled up after, so it reads
    // back from a picture scaled down to kWidth x kHeight as from any other.
    QStringList args{"-f", "lavfi", "-i",
                     QString("color=black:size=%1:rate=%2:duration=%3").arg(Size(), rate).arg(seconds, 0, 'f', 6)};
    // Adding `from` inside mod() puts the bursts at multiples of kBeepEvery of the whole content,
    // although this input's own time starts at 0 for every segment.
    if (sound)
        args << "-f" << "lavfi" << "-i"
             << QString("aevalsrc='if(lt(mod(t+%1,%2),%3),0.8*sin(2*PI*1000*t),0)':s=48000:d=%4")
                    .arg(from)
                    .arg(kBeepEvery / 1e6)
                    .arg(kBeepLength / 1e6)
                    .arg(seconds, 0, 'f', 6);
    // The order matters: the times are moved on by `from`, the clock is drawn from them, and they
    // are set back to 0 so that the muxer alone decides where the segment starts. The microsecond
    // time base comes first because a shift such as 4.002 s is no whole number of picture steps.
    // Neighbour scaling keeps the edges of the drawn clock hard.
    args << "-vf"
         << QString("settb=AVTB,setpts=PTS+%1/TB,%2,setpts=PTS-STARTPTS,scale=%3:flags=neighbor")
                .arg(from)
                .arg(pictureclock::Filter(), QString(size).replace('x', ':'))
         << SoundCodec(sound) << kH264;
    // An offset of 0 leaves the option out altogether, which keeps ffmpeg's default start of 1.4
    // s.
    if (offset != 0)
        args << "-output_ts_offset" << QString::number(offset, 'f', 1);
    return pipetest::MakeMedia(Named(stem, sound, "ts"), args + QStringList{"-f", "mpegts"});
}

constexpr int kHlsFirst = 30;   // 2 s at 15 fps
constexpr int kHlsSecond = 60;  // 2.002 s at 29.97 fps
constexpr int kHlsThird = 60;

} // namespace

QString HlsSegments(bool sound)
{
    // The segments begin at 2 s and 2 + 2.002 = 4.002 s of content. Their stored times do not
    // follow that: the second starts at 1.4 s again, like the first, and the third at 1.4 +
    // 59855.6 = 59857 s.
    const double second = double(kHlsFirst) / 15;
    const double third = second + kHlsSecond * 1001.0 / 30000;
    const QString a = Segment("line_hls_a", sound, 0, kHlsFirst, "388x300", "15", 0);
    const QString b = Segment("line_hls_b", sound, second, kHlsSecond, "864x480", "30000/1001", 0);
    const QString c = Segment("line_hls_c", sound, third, kHlsThird, "864x480", "30000/1001", 59855.6);
    if (a.isEmpty() || b.isEmpty() || c.isEmpty())
        return {};
    return joinedtest::Joined(Named("line_hls", sound, "ts"), {a, b, c});
}

std::vector<int64_t> HlsSegmentsPictures()
{
    // Each time multiplies before it divides, so the cut-off fraction stays below a microsecond
    // and does not add up: picture 1 is at 66666, and the first after the change of rate at
    // 2000000 is followed by one at 2033366.
    std::vector<int64_t> v;
    for (int i = 0; i < kHlsFirst; ++i)
        v.push_back(i * kSecond / 15);
    const int64_t second = kHlsFirst * kSecond / 15;
    // The second and third segments have the same rate and form one run of 120 pictures here; the
    // leap in the third one's stored times has no effect.
    for (int i = 0; i < kHlsSecond + kHlsThird; ++i)
        v.push_back(second + i * int64_t(1001) * kSecond / 30000);
    return v;
}

QString PauseInDenseStretch(bool sound)
{
    // Picture 275 at 5 fps is due at 55 s, the middle of the noisy stretch from 50 to 60 s. It and
    // all later ones are stamped 11 s late, and the sound is moved at the same content time.
    QStringList args = ClockSource(120, 5) + Sound(sound, 120) +
                       QStringList{"-vf",
                                   pictureclock::Filter("if(between(T,50,60),16+random(1)*219,128)") +
                                       ",setpts='PTS+if(gte(N,275),11/TB,0)'",
                                   "-fps_mode", "passthrough"};
    if (sound)
        args << "-af" << "asetpts='PTS+if(gte(T,55),11/TB,0)'";
    return pipetest::MakeMedia(Named("line_dense_pause", sound, "ts"),
                               args + SoundCodec(sound) + kH264 + QStringList{"-f", "mpegts"});
}

std::vector<int64_t> PauseInDenseStretchPictures()
{
    // 120 s at 5 fps are 600 pictures, the last at 119800000; the added 11 s do not appear.
    return Steady(0, 600, kFrame5);
}

namespace {

// A copy of the FLV `flv` whose size written behind its first tag (the
// metadata) is wrong: libavformat's reader finds the next tag again and
// loses nothing, but the chain of tags cannot be followed by their sizes.
QString Unchained(const QString& flv, const QString& name)
{
    QFile in(flv);
    if (flv.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    // An FLV file header takes 9 bytes and the size field before the first tag another 4, so the
    // first tag starts at byte 13.
    constexpr int kFirstTag = 9 + 4;
    // A tag's own header is 11 bytes. Without this check the reads of its size below could go past
    // the end of a short file.
    if (bytes.size() < kFirstTag + 11)
        return {};
    // The tag's data size is a 24-bit number, highest byte first. The casts to uchar matter where
    // char is signed: a byte of 0x80 or more would otherwise turn negative and spoil the sum.
    const int size = (uchar(bytes[kFirstTag + 1]) << 16) | (uchar(bytes[kFirstTag + 2]) << 8) | uchar(bytes[kFirstTag + 3]);
    // For a first tag with 300 bytes of data the field lies at 13 + 11 + 300 = 324, right behind
    // that data.
    const int behind = kFirstTag + 11 + size;
    if (bytes.size() < behind + 4)
        return {};
    // Four bytes replace four, so no later tag moves. The length is given explicitly because the
    // literal ends in a zero byte, at which a plain C string would stop, one byte short.
    bytes.replace(behind, 4, QByteArray("\x7f\xff\xff\x00", 4));
    const QString path = pipetest::ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

QString PauseInShortBurst(const char* container)
{
    // The plain FLV is made first and its copy altered. If that fails its path is empty, which
    // Unchained passes on as its own failure.
    if (std::strcmp(container, "flv-unchained") == 0)
        return Unchained(PauseInShortBurst("flv"), "line_burst_pause_unchained.flv");
    // TS packets pad each calm picture to a few hundred bytes; an FLV tag
    // or a program stream's PES does not, so there the calm pictures carry a
    // faint noise of their own, which keeps the burst to a like share of the
    // file's bytes.
    const bool flv = std::strcmp(container, "flv") == 0;
    // Names that match none of the tests here get H.264 pictures in a .ts file, with the name
    // itself handed to -f as the format.
    const bool ps = std::strcmp(container, "mpeg") == 0;
    // "ogg-vp8": an Ogg of VP8 pictures.
    const bool vp8 = std::strcmp(container, "ogg-vp8") == 0;
    const bool ogg = vp8 || std::strcmp(container, "ogg") == 0;
    const QString calm = flv ? "126+random(1)*3" : ps || (ogg && !vp8) ? "120+random(1)*16" : "128";
    // libavformat times only the first picture that begins in a program
    // stream's PES, and guesses the others' times wrongly here and there:
    // each picture is made longer than a PES (MPEG-2 pictures, each coded
    // whole, in small packs), as in a program stream of ordinary pictures.
    const QStringList video = ps ? QStringList{"-c:v", "mpeg2video", "-q:v", "1", "-g", "1", "-flags", "+low_delay",
                                               "-packetsize", "256"}
                                 : vp8 ? QStringList{"-c:v", "libvpx", "-qmin", "0", "-qmax", "2", "-b:v", "50M", "-g", "20"}
                                 : ogg ? QStringList{"-c:v", "libtheora", "-q:v", "8", "-g", "20"}
                                       : kH264;
    // At 2 fps the noise covers the pictures at 141, 141.5, 142 and 142.5 s, numbers 282 to 285.
    // The leap of 11 s starts at number 284, so two of the four large pictures lie on each side of
    // it. The source has no sound in any container.
    return pipetest::MakeMedia(
        QString("line_burst_pause%1.%2").arg(vp8 ? "_vp8" : "").arg(flv ? "flv" : ps ? "mpg" : ogg ? "ogg" : "ts"),
        ClockSource(300, 2) +
            QStringList{"-vf",
                        pictureclock::Filter("if(between(T,141,142.9),16+random(1)*219," + calm + ")") +
                            ",setpts='PTS+if(gte(N,284),11/TB,0)'",
                        "-fps_mode", "passthrough"} +
            SoundCodec(false) + video + QStringList{"-f", ogg ? "ogg" : container});
}

std::vector<int64_t> PauseInShortBurstPictures()
{
    return Steady(0, 600, kSecond / 2);
}

QString StillPeriods(bool sound)
{
    // At 60 fps the selection keeps pictures 0 to 59 and 240 to 299, so picture 59 stands for
    // about three seconds. Passthrough keeps that gap from being filled with copies, and a time
    // scale of 60000 gives each picture exactly 1000 ticks.
    return pipetest::MakeMedia(Named("line_still", sound, "mp4"),
                               ClockSource(5, 60) + Sound(sound, 5) +
                                   QStringList{"-vf", pictureclock::Filter() + ",select='lt(t,1)+gte(t,4)'",
                                               "-fps_mode", "passthrough"} +
                                   SoundCodec(sound) + kH264 + QStringList{"-video_track_timescale", "60000"});
}

std::vector<int64_t> StillPeriodsPictures()
{
    // The gap stays on the line here, because the still period belongs to the content: 983333 is
    // followed directly by 4000000.
    std::vector<int64_t> v;
    for (int i = 0; i < 60; ++i)
        v.push_back(i * kSecond / 60);
    for (int i = 240; i < 300; ++i)
        v.push_back(i * kSecond / 60);
    return v;
}

namespace {

// The halves of 4 s of content as FLV files, each starting its times at 0.
QString FlvJoin(const char* stem, bool sound, bool keepHeader)
{
    const QStringList common = ClockSource(4, 25) + Sound(sound, 4) + QStringList{"-vf", pictureclock::Filter()};
    // Both ways of joining use these two piece names. That is sound because the pieces do not
    // depend on `keepHeader`; a change that made them depend on it would need separate names.
    const QString first = pipetest::MakeMedia(Named("line_flv_a", sound, "flv"),
                                              common + QStringList{"-t", "2"} + SoundCodec(sound) + kH264);
    const QString second = pipetest::MakeMedia(Named("line_flv_b", sound, "flv"),
                                               common + QStringList{"-ss", "2"} + SoundCodec(sound) + kH264);
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::JoinedFlv(Named(stem, sound, "flv"), {first, second}, keepHeader);
}

} // namespace

QString JoinedFlvWithHeader(bool sound)
{
    return FlvJoin("line_flv_headers", sound, true);
}

QString JoinedFlvWithoutHeader(bool sound)
{
    return FlvJoin("line_flv_joined", sound, false);
}

std::vector<int64_t> JoinedFlvPictures()
{
    return Steady(0, 100, kFrame25);
}

QString FineTimeScale(bool sound)
{
    // On this scale a picture at 25 fps lasts 61333202.56 ticks, no whole number, and a signed
    // 32-bit count of ticks runs out after 1.4 s of the 4 s.
    return pipetest::MakeMedia(Named("line_fine_scale", sound, "mp4"),
                               ClockSource(4, 25) + Sound(sound, 4) + QStringList{"-vf", pictureclock::Filter()} +
                                   SoundCodec(sound) + kH264 +
                                   QStringList{"-video_track_timescale", "1533330064"});
}

namespace {

constexpr int kManyPieces = 20;
// Two whole groups of pictures at a key distance of 10, so with 20 pieces the source is 400
// pictures or 16 s long.
constexpr int kManyPiecePictures = 20; // 0.8 s at 25 fps

// `count` pieces of `pictures` pictures each of one clock, each a file of
// its own named `stem`_i with extension `ext`, encoded with `codec`; with
// `runOn` each piece's times carry on from where the piece before ends (as
// segments encoded one by one for a stream), else each starts them again.
// Empty where one fails.
QStringList ManyPieces(bool sound, const char* stem, const char* ext, const QStringList& codec,
                       int count = kManyPieces, int pictures = kManyPiecePictures, bool runOn = false)
{
    // The source spans all pieces, and each run cuts its own stretch from it: piece 19 of the
    // default set starts at 19 * 0.8 = 15.2 s, and its clock and bursts with it.
    const double seconds = count * pictures * kFrame25 / 1e6;
    const double piece = pictures * kFrame25 / 1e6;
    const QStringList common =
        ClockSource(seconds, 25) + Sound(sound, seconds) + QStringList{"-vf", pictureclock::Filter()};
    QStringList pieces;
    for (int i = 0; i < count; ++i) {
        // Every piece is given an offset, the first too: ffmpeg lays out
        // one without any a little differently.
        const QStringList times =
            runOn ? QStringList{"-output_ts_offset", QString::number(1 + i * piece)} : QStringList{};
        const QString made = pipetest::MakeMedia(
            QString("%1_%2%3.%4").arg(stem).arg(i).arg(sound ? "_sound" : "").arg(ext),
            common + QStringList{"-ss", QString::number(i * piece), "-t", QString::number(piece)} + SoundCodec(sound) +
                codec + times);
        // One failure discards the pieces already made, so a caller that gets a list that is not
        // empty knows it is complete.
        if (made.isEmpty())
            return {};
        pieces << made;
    }
    return pieces;
}

} // namespace

QString TwentyFlvPieces(bool sound)
{
    const QStringList pieces = ManyPieces(sound, "line_flv20", "flv", kH264);
    return pieces.isEmpty() ? QString() : joinedtest::JoinedFlv(Named("line_flv20", sound, "flv"), pieces, true);
}

QString TwentyTsPieces(bool sound)
{
    // Without `runOn` every piece starts its times again, so the joined file steps back by about a
    // piece's length at each of its 19 seams.
    const QStringList pieces = ManyPieces(sound, "line_ts20", "ts", kH264 + QStringList{"-f", "mpegts"});
    return pieces.isEmpty() ? QString() : joinedtest::Joined(Named("line_ts20", sound, "ts"), pieces);
}

QString PlainClip(bool sound)
{
    // A single encode of 4 s, with no join, leap or offset of its own.
    return pipetest::MakeMedia(Named("line_plain", sound, "ts"),
                               ClockSource(4, 25) + Sound(sound, 4) +
                                   QStringList{"-vf", pictureclock::Filter()} + SoundCodec(sound) + kH264 +
                                   QStringList{"-f", "mpegts"});
}

// The disc is centred four rows below the middle and scales with the height: its radius is 60 in
// the 320x180 piece and 80 in the 240x240 one. It is round in both, so a picture stretched to the
// wrong shape shows as an ellipse.
QString ShapeChange(bool sound)
{
    // A white disc, its radius a third of the height, below the clock's rows.
    const QString disc = "if(lt(hypot(X-W/2,Y-H/2-4),H/3),235,60)";
    QStringList pieces;
    // The offsets lie 2 s apart, the length of a piece, so the times run on across the seam and
    // the shape of the picture is what changes there.
    const struct {
        const char* size;
        double offset;
    } kPieces[] = {{"320x180", 1}, {"240x240", 3}};
    for (int i = 0; i < 2; ++i) {
        const QString made = pipetest::MakeMedia(
            QString("line_shape_%1%2.ts").arg(i).arg(sound ? "_sound" : ""),
            QStringList{"-f", "lavfi", "-i",
                        QString("color=black:size=%1:rate=25:duration=4").arg(kPieces[i].size)} +
                Sound(sound, 4) +
                QStringList{"-vf", pictureclock::Filter(disc), "-ss", QString::number(2 * i), "-t", "2"} +
                SoundCodec(sound) + kH264 +
                QStringList{"-output_ts_offset", QString::number(kPieces[i].offset), "-f", "mpegts"});
        if (made.isEmpty())
            return {};
        pieces << made;
    }
    return joinedtest::Joined(Named("line_shape", sound, "ts"), pieces);
}

QString FiftyPiecesRunningOn(bool sound)
{
    // 50 pieces of 25 pictures, each 1 s long and offset by 1 + i s, so the stored times climb
    // steadily where those of TwentyTsPieces start again.
    const QStringList pieces =
        ManyPieces(sound, "line_ts50", "ts", kH264 + QStringList{"-f", "mpegts"}, 50, 25, true);
    return pieces.isEmpty() ? QString() : joinedtest::Joined(Named("line_ts50", sound, "ts"), pieces);
}

QString HevcBetweenH264(bool sound)
{
    return ThreeCodecPieces(sound, "line_hevc", kHevc);
}

QString Mp2BetweenAac(bool sound)
{
    // The pictures stay H.264 throughout. The middle piece's sound changes both its codec and its
    // sample rate, from 48000 to 44100.
    return ThreeCodecPieces(sound, "line_mp2", kH264, {"-c:a", "mp2", "-b:a", "128k", "-ar", "44100"});
}

QString Mpeg2ThenMp2(bool sound)
{
    // The pictures change codec at 2 s and back at 4 s, while the sound changes at 4 s alone, from
    // AAC to MPEG audio.
    return ThreeCodecPieces(sound, "line_mpeg2_mp2", kMpeg2, SoundCodec(true), {"-c:a", "mp2", "-b:a", "128k"});
}

QString MovedAc3BetweenAac(bool sound)
{
    // Pictures and sound trade ids in the middle piece. Without sound there is no output stream 1
    // for the second option to name, so it is left out. The list travels behind kH264 as part of
    // the middle piece's codec options.
    const QStringList moved = sound ? QStringList{"-streamid", "0:257", "-streamid", "1:256"}
                                    : QStringList{"-streamid", "0:257"};
    return ThreeCodecPieces(sound, "line_moved_ac3", kH264 + moved, {"-c:a", "ac3", "-b:a", "128k", "-ac", "2"});
}

std::vector<int64_t> TwentyFlvPiecesPictures()
{
    return Steady(0, kManyPieces * kManyPiecePictures, kFrame25);
}

std::vector<int64_t> FineTimeScalePictures()
{
    // 98 and not 100, to match FineTimeScaleClocks, which leaves two pictures out; the two lists
    // must stay the same length.
    return Steady(0, 98, kFrame25);
}

std::vector<int> FineTimeScaleClocks()
{
    // Pictures 0 and 4 of the source are not expected. A picture is 4 hundredths of a second, so
    // the clocks run 4, 8, 12, 20 and on to 396: the fourth picture on the line, at 120000, shows
    // 20.
    std::vector<int> v;
    for (int i = 1; i < 100; ++i)
        if (i != 4)
            v.push_back(4 * i);
    return v;
}

QString LateStamp(bool sound)
{
    // Picture 52 is due at 2.08 s but stamped 3.08 s, the time that picture 77 has by right. Its
    // neighbours keep their stamps, so the order of the stamps breaks at this one picture.
    return pipetest::MakeMedia(Named("line_late_stamp", sound, "mp4"),
                               ClockSource(4, 25) + Sound(sound, 4) +
                                   QStringList{"-vf", pictureclock::Filter() + ",setpts='PTS+if(eq(N,52),1/TB,0)'",
                                               "-fps_mode", "passthrough"} +
                                   SoundCodec(sound) + kH264);
}

std::vector<int64_t> LateStampPictures()
{
    // Halfway between its neighbours is its own time.
    return Steady(0, 100, kFrame25);
}

namespace {
// The hole runs from 2.25 to 6.25 s. SoundHole cuts it out, and the same two constants mark it as
// silent in Kinds(), so the bursts expected there follow any change.
constexpr int64_t kHoleStart = 2250000;
constexpr int64_t kHoleLength = 4 * kSecond;
} // namespace

QString SoundHole(bool sound)
{
    // The sound frames of the hole are dropped and the rest keep their
    // times, so the TS's sound leaps over the hole.
    const QString hole = QString("aselect='not(between(t,%1,%2))'")
                             .arg(kHoleStart / 1e6)
                             .arg((kHoleStart + kHoleLength) / 1e6);
    QStringList args = ClockSource(8, 25) + Sound(sound, 8) + QStringList{"-vf", pictureclock::Filter()};
    if (sound)
        args << "-af" << hole;
    return pipetest::MakeMedia(Named("line_sound_hole", sound, "ts"),
                               args + SoundCodec(sound) + kH264 + QStringList{"-f", "mpegts"});
}

std::vector<int64_t> SoundHolePictures()
{
    return Steady(0, 200, kFrame25);
}

const std::vector<SourceKind>& Kinds()
{
    // Built on the first call and kept to the end of the program, so the returned reference stays
    // valid. The rows hold function pointers, and building the table makes no media. Most rows
    // stop early and leave the rest to the defaults; a null clocks function and a length of 0 are
    // the values that PictureClocks and LineLength answer by deriving them from the pictures.
    // Where a later field must be set, these two are written out as nullptr and 0.
    static const std::vector<SourceKind> kinds{
        {"joined TS, the second piece starting before the first", &JoinedDifferentStarts,
         &JoinedDifferentStartsPictures, {2500000, 700000, 3900000, 2000000, 2020000}, {2200000, 990000}, kFrame25},
        {"joined TS, the middle piece in MPEG-2 under the same stream id", &CodecChange, &CodecChangePictures,
         {2500000, 4500000, 1000000, 3960000, 2000000, 4000000}, {3600000, 990000}, kFrame25},
        {"TS with a pause of 10.4 s", &MissedPause, &MissedPausePictures,
         {3000000, 2100000, 1000000, 3980000}, {2600000, 990000}, kFrame25},
        {"TS with a pause of 10.2 s among pictures of many bytes", &HiddenPause, &HiddenPausePictures,
         {6000000, 5020000, 4500000, 9000000}, {4800000, 990000}, kFrame25},
        {"VFR MP4 with a still period of 3 s", &StillPeriods, &StillPeriodsPictures,
         {2500000, 500000, 4200000, 1000000}, {2000000, 1000000}, kSecond / 60},
        {"two FLV files joined with their second header", &JoinedFlvWithHeader, &JoinedFlvPictures,
         {2500000, 700000, 3900000, 2000000, 2020000}, {1500000, 1000000}, kFrame25},
        {"two FLV files joined without their second header", &JoinedFlvWithoutHeader, &JoinedFlvPictures,
         {2500000, 700000, 3900000, 2000000, 2020000}, {1500000, 1000000}, kFrame25},
        {"H.264 MP4 with B pictures on a time scale of 1/1533330064", &FineTimeScale, &FineTimeScalePictures,
         {2500000, 60000, 3900000, 1000000}, {1100000, 990000}, kFrame25, &FineTimeScaleClocks, 4 * kSecond},
        {"MP4 with the picture of 2.08 s stamped 1 s late", &LateStamp, &LateStampPictures,
         {2080000, 3080000, 2100000, 2060000, 3500000}, {1900000, 1290000}, kFrame25},
        {"TS of 120 s with a pause of 11 s amid 10 s of pictures of many bytes", &PauseInDenseStretch,
         &PauseInDenseStretchPictures, {56000000, 54900000, 80000000, 30000000, 119000000}, {57000000, 990000},
         kFrame5},
        {"HLS-like segments joined: 15 fps, then 29.97 fps at another size, the third far ahead", &HlsSegments,
         &HlsSegmentsPictures, {2400000, 3000000, 1000000, 4500000, 2000000, 5800000}, {2500000, 2000000},
         kSecond / 15},
        {"joined TS, the middle piece without sound", &SoundDropsOut, &SoundDropsOutPictures,
         {2500000, 4500000, 1000000, 3840000, 3900000}, {3500000, 990000}, kFrame25, nullptr, 0,
         {kDropPiece, kDropPiece}},
        {"joined TS, the sound beginning in the second piece", &SoundStartsLater, &SoundDropsOutPictures,
         {2500000, 4500000, 1000000, 1900000, 3900000}, {1500000, 990000}, kFrame25, nullptr, 0, {0, kDropPiece}},
        {"joined TS, the middle piece without pictures", &PicturesDropOut, &PicturesDropOutPictures,
         {2500000, 4500000, 1000000, 3850000, 3900000, 1900000}, {3500000, 990000}, kFrame25,
         &PicturesDropOutClocks, 0, {}, true},
        {"twenty FLV files of 0.8 s joined with their headers", &TwentyFlvPieces, &TwentyFlvPiecesPictures,
         {7900000, 8000000, 12100000, 1000000, 15900000}, {7800000, 990000}, kFrame25},
        {"TS whose sound stops for 4 s while its pictures go on", &SoundHole, &SoundHolePictures,
         {2000000, 4000000, 6500000, 7000000}, {1500000, 5000000}, kFrame25, nullptr, 0,
         {kHoleStart, kHoleLength}},
        {"joined TS, the third piece's pictures on the first's sound id after a piece without sound", &MovedPids,
         &SoundDropsOutPictures, {4500000, 4000000, 5500000, 3850000, 2500000}, {3500000, 990000}, kFrame25, nullptr,
         0, {kDropPiece, kDropPiece}},
        {"joined TS, a piece without sound, then one with its pictures on the first's sound id", &MovedPidsAfterSilence,
         &MovedPidsAfterSilencePictures, {2500000, 1920000, 3000000, 1000000}, {1500000, 990000}, kFrame25, nullptr, 0,
         {0, kDropPiece}},
        {"MP4 whose edit list starts between key pictures", &EditBetweenKeys, &EditBetweenKeysPictures,
         {300000, 0, 40000, 1000000, 2000000}, {200000, 990000}, kFrame25, &EditBetweenKeysClocks, kEditLength, {},
         false, kEditStart},
        {"MP4 whose edit list starts after a picture not marked as a key picture", &EditWithoutKeyBefore,
         &EditBetweenKeysPictures, {300000, 0, 1000000, 2000000}, {200000, 990000}, kFrame25, &EditBetweenKeysClocks,
         kEditLength, {}, false, kEditStart},
        {"HEVC MP4 whose edit list starts between key pictures", &HevcEditBetweenKeys, &EditBetweenKeysPictures,
         {300000, 0, 40000, 1000000, 2000000}, {200000, 990000}, kFrame25, &EditBetweenKeysClocks, kEditLength, {},
         false, kEditStart},
        {"HEVC MP4 whose edit list starts after a picture not marked as a key picture", &HevcEditWithoutKeyBefore,
         &EditBetweenKeysPictures, {300000, 0, 1000000, 2000000}, {200000, 990000}, kFrame25, &EditBetweenKeysClocks,
         kEditLength, {}, false, kEditStart},
        {"HLS fragmented MP4 pieces joined with cat", &JoinedFmp4Segments, &JoinedFmp4SegmentsPictures,
         {800000, 900000, 1000000, 300000, 2500000}, {800000, 990000}, kFrame25},
        {"HLS fragmented MP4 pieces joined with cat, the first piece's index listing every piece by its data",
         &JoinedFmp4MisIndexed, &JoinedFmp4SegmentsPictures, {800000, 900000, 1000000, 1300000, 300000, 2500000},
         {800000, 990000}, kFrame25},
        {"HLS fragmented MP4 pieces joined with cat, the first piece's index listing every piece from its media data",
         &JoinedFmp4IndexedByData, &JoinedFmp4SegmentsPictures, {800000, 900000, 1000000, 1300000, 300000, 2500000},
         {800000, 990000}, kFrame25},
        {"joined TS, the second piece's first picture stamped as the first's last", &JoinedOverlappingByAPicture,
         &JoinedOverlappingByAPicturePictures, {2000000, 2040000, 1960000, 3000000, 500000}, {1900000, 990000},
         kFrame25},
        {"three fragmented MP4 files joined with cat, each with its own movie box and times from 0", &JoinedMp4Files,
         &JoinedMp4FilesPictures, {1300000, 1200000, 3000000, 2800000, 500000, 3960000, 1160000}, {1000000, 2390000},
         kFrame25},
        {"three fragmented MP4 files joined with cat, the middle one's pictures twice as large",
         &JoinedMp4FilesOfOtherSizes, &JoinedMp4FilesPictures, {1300000, 3000000, 500000, 2800000}, {1000000, 2390000},
         kFrame25},
        {"two Ogg files of 2 s joined with cat, Theora and Vorbis", &JoinedOggFiles, &TwoFilesOfTwoSecondsPictures,
         {1000000, 1960000, 2000000, 3000000, 500000, 3960000}, {1500000, 2000000}, kFrame25},
        {"two Ogg files of 2 s joined with cat, the second one's pictures twice as large",
         &JoinedOggFilesOfOtherSizes, &TwoFilesOfTwoSecondsPictures, {1000000, 2000000, 3000000, 500000},
         {1500000, 2000000}, kFrame25},
        {"two Matroska files of 2 s joined with cat, H.264 and AAC", &JoinedMatroskaFiles,
         &TwoFilesOfTwoSecondsPictures, {1000000, 1960000, 2000000, 3000000, 500000, 3960000}, {1500000, 2000000},
         kFrame25},
        {"two WebM files of 2 s joined with cat, VP8 and Opus", &JoinedWebmFiles, &TwoFilesOfTwoSecondsPictures,
         {1000000, 1960000, 2000000, 3000000, 500000, 3960000}, {1500000, 2000000}, kFrame25},
        {"two AVI files of 2 s joined with cat, MPEG-4 and MP3", &JoinedAviFiles, &TwoFilesOfTwoSecondsPictures,
         {1000000, 1960000, 2000000, 3000000, 500000, 3960000}, {1500000, 2000000}, kFrame25},
        {"three fragmented MP4 files of 2 s joined with cat, the middle one without sound",
         &JoinedMp4SoundAroundASilentFile, &ThreeMp4FilesOfTwoSecondsPictures,
         {1000000, 1960000, 2000000, 3000000, 4000000, 5000000, 5960000}, {1500000, 3000000}, kFrame25, nullptr, 0,
         {2000000, 2000000}},
    };
    return kinds;
}

namespace {

// Where a file's sound begins (s, on the file's times): its sound stream's
// start, else the file's. A sound that begins after the pictures (a hole at
// the start kept as a gap in its times) is decoded from there.
double SoundStartSeconds(const QString& path)
{
    // The sound stream's own start is asked for first and the file's second. An answer that is no
    // number, such as N/A or nothing at all, fails to parse and moves on to the next question; if
    // both fail the start is taken as 0.
    for (const char* entry : {"stream=start_time", "format=start_time"}) {
        QByteArray out;
        testsupport::runProgram("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", entry, "-of",
                                            "csv=p=0", path},
                                &out);
        // A TS gives its streams again under their program: the first line.
        bool ok = false;
        const double start = out.trimmed().split('\n').value(0).trimmed().toDouble(&ok);
        if (ok)
            return start;
    }
    return 0;
}

} // namespace

std::vector<double> BurstStarts(const QString& path)
{
    // Decoded samples count from the first sound, not from the file's time 0, so the start found
    // by ffprobe is passed on to be added back.
    return BurstStarts(path, SoundStartSeconds(path));
}

std::vector<int16_t> DecodedSound(const QString& path, int rate)
{
    QByteArray pcm;
    // The async resampling fills gaps in the sound's times with silence. Without it the samples
    // after a hole would close up, and a burst behind a hole of 4 s would be found 4 s early. The
    // channels are mixed to one, so a sample's index divided by the rate is its time.
    testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:a",
                                       "-af", "aresample=async=1", "-ac", "1", "-ar", QString::number(rate), "-f",
                                       "s16le", "-"},
                            &pcm);
    std::vector<int16_t> samples(size_t(pcm.size()) / 2);
    // An empty decode skips the copy, as the data pointer of an empty vector may be null. The
    // caller then gets no samples, and so no bursts.
    if (!samples.empty())
        std::memcpy(samples.data(), pcm.constData(), samples.size() * 2);
    return samples;
}

std::vector<double> BurstStarts(const QString& path, double start)
{
    constexpr int kRate = 48000;
    std::vector<double> starts = BurstStartsIn(DecodedSound(path, kRate), kRate);
    for (double& t : starts)
        t += start;
    return starts;
}

// Finds where loud sound follows quiet. A burst starts at a sample above 8000 that comes after at
// least a tenth of a second of samples below 1000, counted since the last loud one: at 48000 Hz
// that is 4800 samples, and a start at sample 96000 is reported as 2.0 s.
std::vector<double> BurstStartsIn(const std::vector<int16_t>& samples, int rate)
{
    std::vector<double> starts;
    // A full second of quiet is assumed beforehand, so a burst on the very first sample is found
    // too.
    size_t quiet = size_t(rate); // the start counts as after silence
    for (size_t i = 0; i < samples.size(); ++i) {
        // Widened to int before abs(), as -32768 has no positive counterpart in 16 bits.
        const int level = std::abs(int(samples[i]));
        if (level > 8000) {
            if (quiet >= size_t(rate / 10))
                starts.push_back(double(i) / rate);
            // The tone crosses zero twice in each period, and its few samples below 1000 there do
            // count as quiet. The next loud sample clears them, so one burst is not reported
            // twice. Levels from 1000 to 8000 neither count nor clear.
            quiet = 0;
        } else if (level < 1000) {
            ++quiet;
        }
    }
    return starts;
}

std::vector<int64_t> ExpectedBursts(const SourceKind& kind)
{
    std::vector<int64_t> expected;
    // The bursts are listed on the content's time, so the window is moved by soundFrom at both
    // ends: it runs from soundFrom to soundFrom plus the length of the line.
    const int64_t length = LineLength(kind) + kind.soundFrom;
    // Rounds soundFrom up to the next multiple of kBeepEvery. Were that 1000000, a sound from
    // 300000 would have its first burst at 1000000, and one from 0 at 0.
    const int64_t first = (kind.soundFrom + kBeepEvery - 1) / kBeepEvery * kBeepEvery;
    for (int64_t t = first; t < length; t += kBeepEvery)
        if (t < kind.silent.start || t >= kind.silent.start + kind.silent.length)
            expected.push_back(t);
    return expected;
}

// Index of the picture to show for time t: the first one at or after t if it comes within `frame`,
// else the one before, which is still standing. At 25 fps, 2020000 gives picture 51 at 2040000. In
// the still period of StillPeriods, 2500000 gives picture 59, as the next is 1.5 s away.
// `pictures` must be in ascending order; a t past the end gives the last one, and an empty list
// gives 0.
size_t ShownFor(const std::vector<int64_t>& pictures, int64_t t, int64_t frame)
{
    const auto next = std::lower_bound(pictures.begin(), pictures.end(), t);
    if (next == pictures.begin())
        return 0;
    if (next == pictures.end() || *next > t + frame)
        return size_t(next - pictures.begin() - 1);
    return size_t(next - pictures.begin());
}

size_t Before(const std::vector<int64_t>& pictures, int64_t t)
{
    // The number of pictures strictly before t, which is also the index of the first one at or
    // after it. With pictures every 40000 from 0, 2000000 gives 50: the picture at that very time
    // is not counted. The list must be in ascending order.
    return size_t(std::lower_bound(pictures.begin(), pictures.end(), t) - pictures.begin());
}

// The drawn clock counts hundredths of a second, rounded to the nearest: 40000 gives 4 and 66666
// gives 7. Adding half a step rounds correctly for times from 0 up, not for negative ones.
int ClockOf(int64_t lineTime)
{
    return int((lineTime + 5000) / 10000);
}

int64_t LineLength(const SourceKind& kind)
{
    if (kind.length != 0)
        return kind.length;
    const std::vector<int64_t> times = kind.pictures();
    // The last picture is taken to last as long as the one before it: 3960000 + 40000 = 4000000
    // for 100 pictures at 25 fps. This needs at least two pictures; a row with fewer must give its
    // length itself.
    return times.back() + (times.back() - times[times.size() - 2]);
}

std::vector<int> PictureClocks(const SourceKind& kind)
{
    // A row brings its own clocks where the line's times do not tell what is drawn, as when the
    // line starts before the first picture. Otherwise each picture's clock is its line time,
    // rounded by ClockOf, in the same order as the pictures.
    if (kind.clocks)
        return kind.clocks();
    std::vector<int> v;
    for (int64_t t : kind.pictures())
        v.push_back(ClockOf(t));
    return v;
}

}  // namespace linesources
