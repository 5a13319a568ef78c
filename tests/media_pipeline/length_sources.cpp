/*
 * Makes short media files with ffmpeg whose length is awkward to work out, and measures a file by
 * the packets ffprobe lists. Two of the sources begin as ordinary ffmpeg output that is read whole
 * into memory, changed byte by byte and written under a second name, so ffmpeg's own file stays as
 * it was. The others are ffmpeg output as it comes. A failed step is passed on as an empty byte
 * array or path, so a caller has to test the path it gets before using it.
 */
#include "length_sources.h"

#include "ffprobe_json.h"
#include "pipeline_support.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <functional>

namespace pipetest {

namespace {

constexpr int kPacket = 188;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short write counts as a failure too: the path comes back only if all the bytes were written.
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
        // Sizes 0 and 1, which in MP4 stand for "up to the end" and "a 64-bit size follows", end
        // the walk here, as does a box that runs past its parent. Without the check a size of 0
        // would never move on.
        if (size < 8 || at + size > to)
            return;
        f(at, size, 8, bytes.mid(at + 4, 4));
        at += size;
    }
}

}  // namespace

QString FragmentsOfUnknownLength(QString* source)
{
    const QString made = MakeMedia(
        "length_fragments.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1.08", "-f", "lavfi", "-i",
         "sine=sample_rate=48000:duration=1.08", "-c:v", "libx264", "-g", "10", "-c:a", "aac", "-movflags",
         "frag_keyframe+empty_moov", "-f", "mp4"});
    // Set before anything can fail below, so the caller gets the unpatched file's path even where
    // the result is empty.
    if (source)
        *source = made;
    QByteArray bytes = ReadAll(made);
    if (bytes.isEmpty())
        return {};
    int index = -1;
    // Goes down through moov, trak and mdia by way of EachBox, which calls it again for the boxes
    // inside. It overwrites bytes in place and changes no size, so the offsets of the walk still
    // under way stay valid.
    std::function<void(int, int, int, QByteArray)> patch = [&](int at, int size, int header, QByteArray type) {
        uchar* body = reinterpret_cast<uchar*>(bytes.data() + at + header);
        // Version 1 boxes have 64-bit dates and durations, version 0 boxes 32-bit ones. In version
        // 0 the duration thus starts at byte 4 + 8 + 4 = 16 of mvhd and mdhd, and at 4 + 8 + 8 =
        // 20 of tkhd. All bits set means an unknown duration.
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
    // The fragment index holds times as well, so it goes too. The cut waits until the walk is
    // over, because the walk's end was taken from the full size.
    if (index > 0)
        bytes.truncate(index);
    return WriteScratch("length_fragments_unknown.mp4", bytes);
}

// The data packet is written by hand after the first program table: ffmpeg
// leaves the data stream it declares empty.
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
            // The section length counts from byte 3 on and includes the 4 bytes of checksum, so
            // the stream entries end at 3 + length - 4. An entry takes 5 bytes plus its
            // descriptors.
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
            // The 33 bits of the time lie in groups of 3, 15 and 15, each followed by a marker bit
            // that the shifts drop.
            firstPicture = int64_t((t[0] >> 1) & 7) << 30 | t[1] << 22 | (t[2] >> 1) << 15 | t[3] << 7 | t[4] >> 1;
        }
    }
    if (dataPid < 0 || firstPicture < 0)
        return {};
    // A first picture at 126000 puts the data packet at 126000 - 65700 = 60300.
    const int64_t pts = firstPicture - 73 * 900; // 0.73 s at 90 kHz
    QByteArray pes("\x00\x00\x01\xBD", 4);
    const QByteArray tag(16, '\0'); // nothing a reader takes for sound
    pes += char(0);
    // Counts what follows the length field: 3 bytes of flags and header length, 5 of time and 16
    // of data, 24 in all.
    pes += char(3 + 5 + tag.size());
    pes += QByteArray("\x80\x80\x05", 3);
    // The reverse of the reading above, with the marker bits set: 60300 becomes 21 00 03 D7 19.
    pes += char(0x21 | ((pts >> 29) & 0x0E));
    pes += char((pts >> 22) & 0xFF);
    pes += char(((pts >> 14) & 0xFE) | 1);
    pes += char((pts >> 7) & 0xFF);
    pes += char(((pts << 1) & 0xFE) | 1);
    pes += tag;
    // The PES packet has 30 bytes, so the adaptation field fills 188 - 4 - 30 = 154: its length
    // byte (153), a flags byte and 152 bytes of FF. A wrong sum here would shift all the packets
    // after it.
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

// ffmpeg writes an empty edit for an input offset.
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

QString ShortTs()
{
    return MakeMedia("length_short.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.12", "-f",
                                         "lavfi", "-i", "sine=sample_rate=48000:duration=0.096", "-c:v", "libx264",
                                         "-c:a", "mp2", "-f", "mpegts"});
}

double PacketSpan(const QString& path, double* picture)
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
        // Takes the latest end, not the last line's, since streams interleave and pictures may be
        // listed out of display order. A duration that is not a number counts as 0.
        end = std::max(end, t + f[2].toDouble());
        if (f[0] == "video")
            firstPicture = std::min(firstPicture, t);
    }
    // Sound from 1.40 s and pictures from 1.48 s give 0.08. Without a picture the huge starting
    // value shows through.
    if (picture)
        *picture = firstPicture - first;
    return end - first;
}

}  // namespace pipetest
