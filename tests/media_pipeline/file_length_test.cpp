// One length for a file from every interface (media information, the
// player, the converter), against the span ffprobe reads off its packets,
// and the first picture at the start of what a conversion writes.
#include "api/vantrel.h"
#include "pipeline_support.h"
#include "ffprobe_json.h"
#include "test_environment.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using namespace pipetest;

namespace {

constexpr int kPacket = 188;

// [first packet's time, last packet's end] in seconds of the pictures and
// sound, as ffprobe reads them one by one.
// With `picture`, the first picture's time from the first packet's instead.
double PacketSpan(const QString& path, double* picture = nullptr)
{
    QByteArray out;
    testsupport::runProgram("ffprobe", {"-v", "error", "-show_entries", "packet=codec_type,pts_time,duration_time",
                                        "-of", "csv=p=0", path},
                            &out);
    double first = 1e18, end = -1e18, firstPicture = 1e18;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        bool ok = false;
        const double t = f.size() >= 3 ? f[1].toDouble(&ok) : 0;
        if (!ok || (f[0] != "video" && f[0] != "audio"))
            continue;
        first = std::min(first, t);
        end = std::max(end, t + f[2].toDouble());
        if (f[0] == "video")
            firstPicture = std::min(firstPicture, t);
    }
    if (picture)
        *picture = firstPicture - first;
    return end - first;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString WriteScratch(const QString& name, const QByteArray& bytes)
{
    const QString path = ScratchPath(name);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? path : QString();
}

// Each box in bytes [from, to): its start, size, header length and type.
void EachBox(const QByteArray& bytes, int from, int to, const std::function<void(int, int, int, QByteArray)>& f)
{
    int at = from;
    while (at + 8 <= to) {
        const int size = int(qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at)));
        if (size < 8 || at + size > to)
            return;
        f(at, size, 8, bytes.mid(at + 4, 4));
        at += size;
    }
}

// A fragmented MP4 of 1.08 s whose movie, track and media headers give an
// unknown length (all ones) and which has no fragment index at its end.
QString FragmentsOfUnknownLength()
{
    const QString made = MakeMedia(
        "length_fragments.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1.08", "-f", "lavfi", "-i",
         "sine=sample_rate=48000:duration=1.08", "-c:v", "libx264", "-g", "10", "-c:a", "aac", "-movflags",
         "frag_keyframe+empty_moov", "-f", "mp4"});
    QByteArray bytes = ReadAll(made);
    if (bytes.isEmpty())
        return {};
    int index = -1;
    std::function<void(int, int, int, QByteArray)> patch = [&](int at, int size, int header, QByteArray type) {
        uchar* body = reinterpret_cast<uchar*>(bytes.data() + at + header);
        const int dates = body[0] == 1 ? 16 : 8;     // creation and modification times
        const int width = body[0] == 1 ? 8 : 4;      // of the duration
        if (type == "moov" || type == "trak" || type == "mdia")
            EachBox(bytes, at + header, at + size, patch);
        else if (type == "mvhd" || type == "mdhd")
            std::fill_n(body + 4 + dates + 4, width, 0xFF); // after the time scale
        else if (type == "tkhd")
            std::fill_n(body + 4 + dates + 8, width, 0xFF); // after the track id and a reserved word
        else if (type == "mfra")
            index = at;
    };
    EachBox(bytes, 0, bytes.size(), patch);
    if (index > 0)
        bytes.truncate(index);
    return WriteScratch("length_fragments_unknown.mp4", bytes);
}

// A TS of 0.48 s of pictures and sound whose private data stream has a
// packet 0.73 s before the first picture (as a SCTE-35 or timed ID3 stream
// of a broadcast may): written by hand after the first program table,
// since ffmpeg leaves the data stream it declares empty.
QString DataStreamFirst()
{
    const QString data = WriteScratch("length_data.bin", QByteArray(16, '\0'));
    const QString made = MakeMedia(
        "length_data_first_src.ts",
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.48", "-f", "lavfi", "-i",
         "sine=sample_rate=48000:duration=0.48", "-f", "data", "-i", data, "-map", "0:v", "-map", "1:a", "-map",
         "2", "-c:v", "libx264", "-c:a", "mp2", "-c:d", "copy", "-f", "mpegts"});
    const QByteArray bytes = ReadAll(made);
    auto pid = [](const uchar* p) { return (p[1] & 0x1F) << 8 | p[2]; };
    auto payload = [](const uchar* p) { return 4 + ((p[3] & 0x20) ? 1 + p[4] : 0); };
    int tablePid = -1, dataPid = -1, videoPid = -1;
    int64_t firstPicture = -1;
    for (int at = 0; at + kPacket <= bytes.size(); at += kPacket) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const int off = payload(p);
        if (pid(p) == 0 && tablePid < 0)
            tablePid = (p[off + 1 + 10] & 0x1F) << 8 | p[off + 1 + 11]; // the first program's table
        if (pid(p) == tablePid && dataPid < 0) {
            const uchar* section = p + off + 1;
            const int length = (section[1] & 0x0F) << 8 | section[2];
            int k = 12 + ((section[10] & 0x0F) << 8 | section[11]);
            while (k + 5 <= 3 + length - 4) {
                const int streamPid = (section[k + 1] & 0x1F) << 8 | section[k + 2];
                if (section[k] == 0x06)
                    dataPid = streamPid;
                if (section[k] == 0x1B)
                    videoPid = streamPid;
                k += 5 + ((section[k + 3] & 0x0F) << 8 | section[k + 4]);
            }
        }
        if (pid(p) == videoPid && (p[1] & 0x40) && firstPicture < 0) {
            const uchar* t = p + off + 9;
            firstPicture = int64_t((t[0] >> 1) & 7) << 30 | t[1] << 22 | (t[2] >> 1) << 15 | t[3] << 7 | t[4] >> 1;
        }
    }
    if (dataPid < 0 || firstPicture < 0)
        return {};
    const int64_t pts = firstPicture - 73 * 900; // 0.73 s at 90 kHz
    QByteArray pes("\x00\x00\x01\xBD", 4);
    const QByteArray tag(16, '\0'); // nothing a reader takes for sound
    pes += char(0);
    pes += char(3 + 5 + tag.size());
    pes += QByteArray("\x80\x80\x05", 3);
    pes += char(0x21 | ((pts >> 29) & 0x0E));
    pes += char((pts >> 22) & 0xFF);
    pes += char(((pts >> 14) & 0xFE) | 1);
    pes += char((pts >> 7) & 0xFF);
    pes += char(((pts << 1) & 0xFE) | 1);
    pes += tag;
    const int stuffing = kPacket - 4 - pes.size();
    QByteArray packet;
    packet += char(0x47);
    packet += char(0x40 | (dataPid >> 8));
    packet += char(dataPid & 0xFF);
    packet += char(0x30); // adaptation field and payload
    packet += char(stuffing - 1);
    packet += char(0);
    packet += QByteArray(stuffing - 2, char(0xFF));
    packet += pes;
    // After the first program table, so the reader knows the stream.
    int insert = -1;
    for (int at = 0; at + kPacket <= bytes.size() && insert < 0; at += kPacket) {
        if (pid(reinterpret_cast<const uchar*>(bytes.constData() + at)) == tablePid)
            insert = at + kPacket;
    }
    QByteArray out = bytes;
    out.insert(insert, packet);
    return WriteScratch("length_data_first.ts", out);
}

// 2 s of pictures after an empty edit of `seconds` (ffmpeg writes one for
// an input offset).
QString AfterEmptyEdit(int seconds)
{
    const QString pictures = MakeMedia("length_edit_src.mp4", {"-f", "lavfi", "-i",
                                                               "testsrc=size=64x48:rate=25:duration=2", "-c:v",
                                                               "libx264", "-g", "25", "-f", "mp4"});
    if (pictures.isEmpty())
        return {};
    return MakeMedia(QString("length_edit_%1.mp4").arg(seconds),
                     {"-itsoffset", QString::number(seconds), "-i", pictures, "-c", "copy", "-f", "mp4"});
}

// 3 pictures and 4 MP2 frames.
QString ShortTs()
{
    return MakeMedia("length_short.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.12", "-f",
                                         "lavfi", "-i", "sine=sample_rate=48000:duration=0.096", "-c:v", "libx264",
                                         "-c:a", "mp2", "-f", "mpegts"});
}

uint64_t InfoLength(const QString& path)
{
    std::unique_ptr<void, void (*)(void*)> info(Info_Create(0xFFFFFFFF), &Info_Release);
    return Info_Open(info.get(), path.toUtf8().constData()) == 1 ? Info_GetDuration(info.get()) : 0;
}

uint64_t PlayerLength(const QString& path)
{
    std::unique_ptr<void, void (*)(void*)> player(Player_Create(0xFFFFFFFF), &Player_Release);
    return Player_Open(player.get(), path.toUtf8().constData()) == 1 ? Player_GetDuration(player.get()) : 0;
}

} // namespace

// A length that is unknown or counts what is no picture or sound (an empty
// edit, a data stream's earlier time, a stream multiplexed after the other)
// reads as what the pictures and sound span, from media information, the
// player and the converter alike; a conversion's pictures start at 0.
TEST(FileLength, EveryInterfaceReadsWhatThePicturesAndSoundSpan)
{
    struct Case {
        std::string name;
        QString path;
        QString expectedFrom; // whose packets give the span (the file itself where empty)
    };
    std::vector<Case> cases = {
        {"fragmented MP4 of unknown length", FragmentsOfUnknownLength(),
         ScratchPath("length_fragments.mp4")},
        {"TS whose data stream starts 0.73 s before its pictures", DataStreamFirst(), {}},
        {"short TS, 3 pictures and 4 MP2 frames", ShortTs(), {}}};
    for (int seconds : {1, 3, 5, 6})
        cases.push_back({"MP4 after an empty edit of " + std::to_string(seconds) + " s", AfterEmptyEdit(seconds), {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        double picture = 0;
        const double expected = PacketSpan(c.expectedFrom.isEmpty() ? c.path : c.expectedFrom, &picture);
        ASSERT_GT(expected, 0.05);
        EXPECT_NEAR(InfoLength(c.path) / 1e6, expected, 0.03) << "media information";
        EXPECT_NEAR(PlayerLength(c.path) / 1e6, expected, 0.03) << "player";

        for (const char* container : {"mp4", "avi"}) {
            SCOPED_TRACE(container);
            const QString out = ScratchPath(QString("length_out_%1.%2").arg(QString::number(qHash(c.path)), container));
            Conversion how;
            how.container = container;
            const ConversionResult r = Convert(c.path, out, how);
            ASSERT_EQ(r.opened, 1u);
            EXPECT_NEAR(r.duration / 1e6, expected, 0.03) << "converter";
            ASSERT_EQ(r.completed, 1u);
            // No later than in the source (an AVI writes its first picture first).
            EXPECT_LE(FirstPacketSeconds(out, "video"), picture + 0.05) << "the first picture's place";
            EXPECT_LT(StreamSeconds(out, "video"), expected + 0.1) << "nothing in front of the pictures";
        }
    }
}
