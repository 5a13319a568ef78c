/*
 * Encodes short synthetic clips and turns them into the joined, paused or time-shifted inputs that
 * tests read. The encoders build a list of arguments and hand it to pipetest::MakeMedia. The
 * joiners then copy the finished files' bytes one after another, and the MP4 maker patches times
 * inside the bytes. Results are file paths, and an empty path means failure. The joiners also give
 * up on an empty path among their inputs, so a failed encode carries through to the caller.
 */
#include "joined_media.h"

#include "picture_clock.h"
#include "pipeline_support.h"

#include <QFile>
#include <QtEndian>

namespace joinedtest {

namespace {

// Fixed key interval, no scene cuts and a fixed B-picture pattern keep the picture structure
// independent of the content. The low quantiser keeps flat brightness close to what was drawn,
// which matters because brightness carries the picture number.
const QStringList kH264{"-c:v", "libx264", "-qp", "4", "-x264-params",
                        "keyint=10:min-keyint=10:scenecut=0:bframes=3:b-adapt=0", "-pix_fmt", "yuv420p"};

} // namespace

// Each picture's luma is 16 + 4 * its number counted from `first`, so numbers can run on across
// pieces: with `first` 10 the first picture has luma 56. Number 59 gives 252, the last that fits
// in 8 bits.
QString Piece(int first, int width, int height, bool sound, uint64_t soundOverhang)
{
    const double seconds = kPiecePictures * kFrame / 1e6;
    QStringList args{"-f", "lavfi", "-i",
                     QString("color=black:size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(seconds)};
    // The tone is one sound frame shorter than the pictures, then lengthened by `soundOverhang`
    // microseconds. Six fixed decimals keep single microseconds in the duration.
    if (sound)
        args << "-f" << "lavfi" << "-i"
             << QString("sine=frequency=440:sample_rate=%1:duration=%2")
                    .arg(kSoundRate)
                    .arg(seconds - double(kSoundFrame) / kSoundRate + soundOverhang / 1e6, 0, 'f', 6);
    args << "-vf" << QString("geq=lum='16+4*(N+%1)':cb=128:cr=128").arg(first) << kH264;
    if (sound)
        args << "-c:a" << "aac";
    // The overhang goes into the name so that pieces differing only in it do not share a file.
    const QString longer = soundOverhang != 0 ? QString("_longer%1").arg(soundOverhang) : QString();
    return pipetest::MakeMedia(
        QString("piece_%1_%2x%3_%4%5.ts").arg(first).arg(width).arg(height).arg(sound ? 1 : 0).arg(longer), args);
}

// The bytes are copied unchanged and in list order, so each piece keeps its own timestamps and
// headers.
QString Joined(const QString& name, const QStringList& pieces)
{
    const QString path = pipetest::ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    for (const QString& piece : pieces) {
        QFile in(piece);
        if (piece.isEmpty() || !in.open(QIODevice::ReadOnly))
            return {};
        out.write(in.readAll());
    }
    return path;
}

// Pictures from number `pauseAt` on are moved later by `pause` microseconds. With `pauseAt` 10 and
// `pause` 2000000, picture 9 stays at 0.36 s and picture 10 goes from 0.4 s to 2.4 s. Passthrough
// keeps the gap from being filled with repeated pictures.
QString Paused(const QString& name, int pictures, int pauseAt, uint64_t pause, const char* format)
{
    const double seconds = pictures * kFrame / 1e6;
    const QStringList args = QStringList{"-f", "lavfi", "-i",
                                         QString("color=black:size=64x48:rate=25:duration=%1").arg(seconds), "-vf",
                                         QString("geq=lum='16+4*N':cb=128:cr=128,setpts='PTS+if(gte(N,%1),%2/TB,0)'")
                                             .arg(pauseAt)
                                             .arg(pause / 1e6),
                                         "-fps_mode", "passthrough", "-an"} +
                             kH264 + QStringList{"-f", format};
    return pipetest::MakeMedia(name, args);
}

QString ClockPiece(double from, double seconds, const QString& codec, const char* format, bool sound, int keyInterval,
                   const QStringList& extra)
{
    // The name is built from the parameters, for example clock_2.00_2.00_h264_1_10.ts; colons in
    // `extra` become dashes to suit a file name.
    const QString tag = QString("clock_%1_%2_%3_%4_%5%6.%7")
                            .arg(from, 0, 'f', 2)
                            .arg(seconds, 0, 'f', 2)
                            .arg(codec)
                            .arg(sound ? 1 : 0)
                            .arg(keyInterval)
                            .arg(extra.isEmpty() ? QString() : "_" + extra.join("_").replace(':', '-'))
                            .arg(QString(format) == "flv" ? "flv" : "ts");
    QStringList args{"-f", "lavfi", "-i",
                     QString("color=black:size=%1x%2:rate=25:duration=%3").arg(kClockWidth).arg(kClockHeight).arg(seconds)};
    if (sound)
        args << "-f" << "lavfi" << "-i"
             << QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(kSoundRate).arg(seconds);
    // The clock is drawn at the content time, then the piece's own times
    // start again from 0.
    args << "-vf" << QString("setpts=PTS+%1/TB,%2,setpts=PTS-STARTPTS").arg(from).arg(pictureclock::Filter());
    // Any codec name but "mpeg2" gives H.264. `extra` is appended after these options, so it can
    // override them.
    if (codec == "mpeg2")
        args << "-c:v" << "mpeg2video" << "-q:v" << "2" << "-g" << QString::number(keyInterval) << "-bf" << "2";
    else
        args << "-c:v" << "libx264" << "-qp" << "4" << "-x264-params"
             << QString("keyint=%1:min-keyint=%1:scenecut=0:bframes=3:b-adapt=0").arg(keyInterval) << "-pix_fmt"
             << "yuv420p";
    args << (sound ? QStringList{"-c:a", "aac"} : QStringList{"-an"}) << extra << "-f" << format;
    return pipetest::MakeMedia(tag, args);
}

QString JoinedFlv(const QString& name, const QStringList& pieces, bool keepHeaders)
{
    constexpr int kFileHeader = 9 + 4; // the header and the first tag size
    const QString path = pipetest::ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    for (int i = 0; i < pieces.size(); ++i) {
        QFile in(pieces[i]);
        if (pieces[i].isEmpty() || !in.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = in.readAll();
        if (bytes.size() <= kFileHeader || !bytes.startsWith("FLV"))
            return {};
        // The first piece keeps its header in either case. Without `keepHeaders` the later ones
        // give only their tags, so the result has a single FLV header while tag times still
        // restart at each piece.
        out.write(i == 0 || keepHeaders ? bytes : bytes.mid(kFileHeader));
    }
    return path;
}

namespace {

// Given to the muxer and used again to convert `start`, so both uses must agree.
constexpr uint32_t kFragmentVideoScale = 90000;

// Each box in bytes [from, to): its start, size and header length.
template <typename F>
void EachBox(const QByteArray& bytes, int from, int to, F&& f)
{
    int at = from;
    while (at + 8 <= to) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        qint64 size = qFromBigEndian<quint32>(p);
        int header = 8;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits.
        if (size == 1 && at + 16 <= to) {
            size = qint64(qFromBigEndian<quint64>(p + 8));
            header = 16;
        }
        // Ends the walk at a box that overruns its parent or is smaller than its header; a size of
        // 0 stops here too, instead of looping in place.
        if (size < header || at + size > to)
            return;
        f(at, int(size), header, bytes.mid(at + 4, 4));
        at += int(size);
    }
}

} // namespace

// `start` is in whole seconds and only moves fragment times: without `fragmented` there is no
// moof, and the bytes are written out as encoded.
QString Fragments(const QString& name, int64_t start, bool encrypted, bool fragmented)
{
    QStringList args{"-f", "lavfi", "-i",
                     QString("color=black:size=%1x%2:rate=25:duration=2").arg(kClockWidth).arg(kClockHeight), "-f",
                     "lavfi", "-i", QString("sine=frequency=440:sample_rate=%1:duration=2").arg(kSoundRate), "-vf",
                     pictureclock::Filter()};
    args << kH264 << "-c:a" << "aac" << "-video_track_timescale" << QString::number(kFragmentVideoScale);
    if (fragmented)
        args << "-movflags" << "frag_keyframe+empty_moov+default_base_moof";
    if (encrypted)
        args << "-encryption_scheme" << "cenc-aes-ctr" << "-encryption_key" << "76a6c65c5ea762046bd749a2e632ccbb"
             << "-encryption_kid" << "a7e61c373e219033c21091fa607bf3b8";
    // `start` is absent from this name because it is applied to the bytes afterwards, not by the
    // encoder.
    const QString made =
        pipetest::MakeMedia(QString("fragments_%1_%2.mp4").arg(encrypted ? "cenc" : "plain").arg(fragmented ? 1 : 0),
                            args + QStringList{"-f", "mp4"});
    QFile in(made);
    if (made.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    // Every fragment's decoding time (tfdt, in moof/traf) moved on by
    // `start`: track 1 is the video, track 2 the sound at its sample rate.
    EachBox(bytes, 0, bytes.size(), [&](int moof, int size, int header, const QByteArray& type) {
        if (type != "moof")
            return;
        EachBox(bytes, moof + header, moof + size, [&](int traf, int trafSize, int trafHeader, const QByteArray& t) {
            if (t != "traf")
                return;
            // Reset for each traf. The tfhd has to come before the tfdt, as its track number picks
            // the time scale.
            quint32 track = 0;
            EachBox(bytes, traf + trafHeader, traf + trafSize, [&](int box, int, int boxHeader, const QByteArray& b) {
                // Patched in place while the walks go on, which works because no box changes size.
                auto* p = reinterpret_cast<uchar*>(bytes.data() + box + boxHeader);
                if (b == "tfhd")
                    track = qFromBigEndian<quint32>(p + 4);
                if (b != "tfdt")
                    return;
                const quint64 scale = track == 1 ? kFragmentVideoScale : kSoundRate;
                // A `start` of 10 adds 900000 to the video's time.
                const quint64 moved = quint64(start) * scale;
                // Version 1 of the box holds a 64-bit time, version 0 a 32-bit one; both follow
                // four bytes of version and flags.
                if (p[0] == 1)
                    qToBigEndian<quint64>(qFromBigEndian<quint64>(p + 4) + moved, p + 4);
                else
                    qToBigEndian<quint32>(quint32(qFromBigEndian<quint32>(p + 4) + moved), p + 4);
            });
        });
    });
    const QString path = pipetest::ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

}  // namespace joinedtest
