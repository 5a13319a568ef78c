// The container demultiplexer against ffprobe on the same files.
#include "media_input_support.h"

#include "base/zmstreamparams.h"
#include "demux/zmdemuxer.h"
#include "demux/zmdvbtext.h"
#include "demux/zmstreamio.h"
#include "ffprobe_json.h"
#include "test_environment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

using namespace mediatest;

namespace {

int64_t ProbeDurationUs(const QJsonObject& format)
{
    return std::llround(format.value("duration").toString().toDouble() * 1e6);
}

// One expected result for the matrix test. The counts are those of the chosen program, not of the
// whole file, which is why clip_2prog.ts is listed with one video and one audio stream although it
// holds two programs.
struct FixtureCase {
    const char* file;
    const char* name; // display name
    int videoCount;
    int audioCount;
};

// The names follow the content and not the extension: wrong_extension.mp4 must answer MKV. Files
// without audio and files without video are both here, so that the null and zero answers of the
// matrix test are exercised as well.
const FixtureCase kFixtures[] = {
    {"clip.mp4", "MP4", 1, 1},         {"clip.mkv", "MKV", 1, 1},        {"clip.avi", "AVI", 1, 1},
    {"clip.flv", "FLV", 1, 1},         {"clip.webm", "MKV", 1, 1},       {"clip_2prog.ts", "TS", 1, 1},
    {"clip_rotate90.mov", "MP4", 1, 1}, {"tone.wav", "WAV", 0, 1},       {"tone.mp3", "MP3", 0, 1},
    {"tone.flac", "FLAC", 0, 1},       {"framenum.mp4", "MP4", 1, 0},    {"wrong_extension.mp4", "MKV", 1, 1},
    {"truncated_faststart.mp4", "MP4", 1, 1},
};

} // namespace

TEST(Demuxer, FixtureMatrixAgreesWithFfprobe)
{
    for (const FixtureCase& c : kFixtures) {
        // Names the fixture in any failure message below, as the same checks run for every row. A
        // failed ASSERT still ends the whole test, so the rows after it are not looked at.
        SCOPED_TRACE(c.file);
        const std::string path = Fixture(c.file);
        DemuxerRef demuxer = OpenDemuxer(path);
        ASSERT_TRUE(demuxer);
        EXPECT_STREQ(demuxer->GetName(), c.name);
        EXPECT_EQ(demuxer->GetVideoCount(), static_cast<uint32_t>(c.videoCount));
        EXPECT_EQ(demuxer->GetAudioCount(), static_cast<uint32_t>(c.audioCount));
        EXPECT_EQ(demuxer->HasVideo(), c.videoCount > 0 ? 1u : 0u);
        EXPECT_EQ(demuxer->HasAudio(), c.audioCount > 0 ? 1u : 0u);
        EXPECT_EQ(demuxer->HasSubtl(), 0u);

        // The extra option adds the programs array that the program count is compared with further
        // down; streams and format are read from the same answer.
        const QJsonObject probe = testsupport::ffprobe(QString::fromStdString(path), {"-show_programs"});
        const QJsonArray streams = probe.value("streams").toArray();
        // The chosen streams are the first of their kind (in the first program).
        auto firstOfType = [&](const QString& type) {
            for (const QJsonValue& s : streams)
                if (s.toObject().value("codec_type").toString() == type)
                    return s.toObject();
            return QJsonObject();
        };
        if (c.videoCount) {
            const ZMStreamParams* v = demuxer->GetVideoCodec();
            ASSERT_NE(v, nullptr);
            const QJsonObject pv = firstOfType("video");
            EXPECT_EQ(avcodec_get_name(v->CodecId()), pv.value("codec_name").toString().toStdString());
            EXPECT_EQ(v->codecpar->width, pv.value("width").toInt());
            EXPECT_EQ(v->codecpar->height, pv.value("height").toInt());
            // The rate is not taken from ffprobe but fixed at 25/1, so a video fixture with
            // another rate can't be added to the table without changing these two lines.
            EXPECT_EQ(v->videoInfo.frameRateNum, 25);
            EXPECT_EQ(v->videoInfo.frameRateDen, 1);
        } else {
            // A missing kind of stream has to give null parameters, not an empty set.
            EXPECT_EQ(demuxer->GetVideoCodec(), nullptr);
        }
        if (c.audioCount) {
            const ZMStreamParams* a = demuxer->GetAudioCodec();
            ASSERT_NE(a, nullptr);
            const QJsonObject pa = firstOfType("audio");
            EXPECT_EQ(avcodec_get_name(a->CodecId()), pa.value("codec_name").toString().toStdString());
            // ffprobe writes sample_rate as a JSON string but channels as a number, hence the
            // different conversions; toInt directly on the string value would give 0.
            EXPECT_EQ(a->codecpar->sample_rate, pa.value("sample_rate").toString().toInt());
            EXPECT_EQ(a->codecpar->ch_layout.nb_channels, pa.value("channels").toInt());
        }
        // Programs: the ts file has two, the others none (counted as one).
        const int programs = probe.value("programs").toArray().size();
        // An empty programs array stands for the whole file seen as one program, so 0 in the JSON
        // must become 1 here, while the ts file's 2 stays 2.
        EXPECT_EQ(demuxer->GetProgrCount(), programs ? static_cast<uint32_t>(programs) : 1u);
        // Duration: the container's (for the ts file the first program's, which is the same here).
        EXPECT_NEAR(static_cast<double>(demuxer->GetDuration()),
                    static_cast<double>(ProbeDurationUs(probe.value("format").toObject())), 1.0);
        EXPECT_EQ(demuxer->CanSeek(), 1u);
    }
}

TEST(Demuxer, MetadataLookups)
{
    DemuxerRef mp4 = OpenDemuxer(Fixture("clip.mp4"));
    ASSERT_TRUE(mp4);
    EXPECT_STREQ(mp4->GetStreamMetaData("title"), "Fixture MP4");
    // An unknown key, a null key and the cover key on a file without a cover share one answer,
    // null, so a caller has one thing to check.
    EXPECT_EQ(mp4->GetStreamMetaData("no-such-key"), nullptr);
    EXPECT_EQ(mp4->GetStreamMetaData(nullptr), nullptr);
    EXPECT_EQ(mp4->GetStreamMetaData("cover_image"), nullptr);
    EXPECT_STREQ(mp4->GetVideoMetaData("handler_name"), "VideoHandler");
    EXPECT_STREQ(mp4->GetAudioMetaData("handler_name"), "SoundHandler");
    // With no subtitle stream chosen the lookup has no dictionary to search and must give null,
    // though both other streams do carry this key.
    EXPECT_EQ(mp4->GetSubtlMetaData("handler_name"), nullptr);

    // A tag only the audio stream carries is found through the container lookup;
    // ID3 years and dates under their frame names.
    QTemporaryDir dir;
    const std::string mka = dir.filePath("tagged.mka").toStdString();
    // The s:a:0 specifier puts the comment on the audio stream and not on the container, so the
    // container lookup finds it only if it goes on to the streams.
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(Fixture("tone.wav")), "-t", "0.2", "-c:a", "flac",
                           "-metadata:s:a:0", "comment=stream only", QString::fromStdString(mka)}));
    // Declared after the temporary directory and therefore destroyed before it, so the file is
    // released before the directory is removed. The same order holds in the other tests that write
    // files.
    DemuxerRef tagged = OpenDemuxer(mka);
    ASSERT_TRUE(tagged);
    EXPECT_STREQ(tagged->GetName(), "MKA");
    EXPECT_STREQ(tagged->GetStreamMetaData("comment"), "stream only");

    const std::string mp3 = dir.filePath("dated.mp3").toStdString();
    // Version 3 of ID3v2 keeps the year in a frame of its own; asking for the plain key "date"
    // must still find it.
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(Fixture("tone.wav")), "-t", "0.2", "-c:a", "libmp3lame",
                           "-id3v2_version", "3", "-metadata", "date=1999", QString::fromStdString(mp3)}));
    DemuxerRef dated = OpenDemuxer(mp3);
    ASSERT_TRUE(dated);
    EXPECT_STREQ(dated->GetStreamMetaData("date"), "1999");
}

TEST(Demuxer, CoverPictureIsNotVideo)
{
    QTemporaryDir dir;
    const std::string m4a = dir.filePath("cover.m4a").toStdString();
    const std::string png = Fixture("still.png");
    // The picture is copied, not encoded again, so the bytes in the file stay those of still.png
    // and can be compared one for one. The attached_pic disposition is what marks the stream as a
    // cover instead of a film.
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(Fixture("tone.wav")), "-i", QString::fromStdString(png),
                           "-t", "0.3", "-map", "0:a", "-map", "1:v", "-c:a", "aac", "-c:v", "copy",
                           "-disposition:v:0", "attached_pic", QString::fromStdString(m4a)}));
    DemuxerRef demuxer = OpenDemuxer(m4a);
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(demuxer->HasVideo(), 0u);
    EXPECT_EQ(demuxer->GetVideoCount(), 0u);
    EXPECT_STREQ(demuxer->GetName(), "M4A");
    const char* cover = demuxer->GetStreamMetaData("cover_image");
    ASSERT_NE(cover, nullptr);
    // For this key the result is not text. It points to a small record: a data pointer, and right
    // behind it an int with the size. With 8-byte pointers the size is read at offset 8. Code that
    // treats the record as a string would read pointer bytes as characters.
    const uint8_t* data = *reinterpret_cast<uint8_t* const*>(cover);
    const int size = *reinterpret_cast<const int*>(cover + sizeof(uint8_t*));
    const std::vector<uint8_t> expected = ReadAll(png);
    // Has to stop the test on a mismatch, since the next line reads size bytes from the pointer.
    ASSERT_EQ(size, static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), expected);
}

TEST(Demuxer, BrokenInputsAreRefusedOrEndCleanly)
{
    for (const char* name : {"truncated.mp4", "empty.mp4", "random.bin"}) {
        SCOPED_TRACE(name);
        StreamRef stream = OpenFile(Fixture(name));
        // The byte stream itself opens, even for the empty file, so the null that follows is the
        // demultiplexer's refusal and not a missing fixture.
        ASSERT_TRUE(stream);
        EXPECT_EQ(CZMBase::NewDemuxer(stream.get()), nullptr);
        EXPECT_EQ(CZMBase::NewDemuxer(nullptr), nullptr);
    }
    // Half a file with its index in front: plays until the data ends.
    DemuxerRef half = OpenDemuxer(Fixture("truncated_faststart.mp4"));
    ASSERT_TRUE(half);
    int packets = 0;
    // TakePacket's empty reference ends the loop; a packet is released at the end of its turn.
    while (PacketRef p = TakePacket(half->GetPacket()))
        ++packets;
    // More than a handful of packets shows that reading got well into the media data instead of
    // stopping behind the index.
    EXPECT_GT(packets, 10);
    // The end is lasting: asking again, for any packet or for a video packet, keeps giving null
    // until a seek.
    EXPECT_EQ(half->GetPacket(), nullptr);
    EXPECT_EQ(half->GetVideoPacket(), nullptr);
    // Seeking clears the end again.
    EXPECT_EQ(half->Seek(0), 1u);
    EXPECT_TRUE(TakePacket(half->GetPacket()));
}

TEST(Demuxer, PacketTimesAreMicrosecondsFromTheStart)
{
    for (const char* name : {"clip.mp4", "clip_2prog.ts", "clip.flv", "clip.avi"}) {
        SCOPED_TRACE(name);
        const std::string path = Fixture(name);
        QByteArray out;
        // v:0 is the first video stream, which for the ts file belongs to the first program, the
        // one a newly opened demultiplexer has chosen. Both sides therefore list the same packets
        // in file order.
        ASSERT_EQ(testsupport::runProgram("ffprobe", {"-v", "error", "-of", "json", "-select_streams", "v:0",
                                                       "-show_entries", "packet=pts_time,dts_time,flags",
                                                       QString::fromStdString(path)},
                                          &out),
                  0);
        const QJsonArray probed = QJsonDocument::fromJson(out).object().value("packets").toArray();
        // ffprobe gives times on the file's own clock, the demultiplexer counts from the start.
        // With a start of 1430000, a packet at "1.470000" must come out as 40000.
        const int64_t start = ProbeStartTime(path);
        DemuxerRef demuxer = OpenDemuxer(path);
        ASSERT_TRUE(demuxer);
        int i = 0;
        while (PacketRef p = TakePacket(demuxer->GetVideoPacket())) {
            // Catches a demultiplexer that gives more packets than ffprobe; the comparison after
            // the loop catches one that gives fewer.
            ASSERT_LT(i, probed.size());
            const QJsonObject o = probed[i++].toObject();
            EXPECT_TRUE(demuxer->IsVideoPacket(p.get()));
            EXPECT_FALSE(demuxer->IsAudioPacket(p.get()));
            const QString pts = o.value("pts_time").toString();
            // ffprobe leaves out a time it doesn't know, which reads as an empty string. Without
            // this guard it would count as 0 and the packet would be compared with minus the start
            // time.
            if (!pts.isEmpty()) {
                EXPECT_NEAR(static_cast<double>(p->pts), std::llround(pts.toDouble() * 1e6) - start, 1.0);
            }
            const QString dts = o.value("dts_time").toString();
            if (!dts.isEmpty()) {
                EXPECT_NEAR(static_cast<double>(p->dts), std::llround(dts.toDouble() * 1e6) - start, 1.0);
            }
            // ffprobe's flags field is a row of letters that begins with K for a key packet and
            // with an underscore otherwise.
            EXPECT_EQ((p->flags & AV_PKT_FLAG_KEY) != 0, o.value("flags").toString().startsWith('K'));
        }
        EXPECT_EQ(i, probed.size());
    }
}

TEST(Demuxer, SeekLandsOnTheKeyFrameAtOrBefore)
{
    // framenum.mp4: 25 frames/s, a key frame every 10 frames (every 0.4 s).
    const struct {
        uint64_t target;
        int64_t landing;
    } cases[] = {{0, 0}, {390000, 0}, {400000, 400000}, {1000000, 800000}, {1300000, 1200000}, {1990000, 1600000}};
    DemuxerRef demuxer = OpenDemuxer(Fixture("framenum.mp4"));
    ASSERT_TRUE(demuxer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // One demultiplexer serves every row, so a seek must also work after the earlier seek and
        // read.
        ASSERT_EQ(demuxer->Seek(c.target), 1u);
        PacketRef p = TakePacket(demuxer->GetVideoPacket());
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->flags & AV_PKT_FLAG_KEY);
        EXPECT_EQ(p->pts, c.landing);
    }
}

TEST(Demuxer, SeekInAFileThatStartsLate)
{
    // The transport stream's times begin near 1.43 s. Seek targets count from
    // that start. The format has no index: a seek lands on the last key
    // picture shown at or before the target (the first one when none is), so
    // that the picture at the target can be decoded.
    const std::string path = Fixture("clip_2prog.ts");
    const int64_t start = ProbeStartTime(path);
    // A start of more than a second makes a mix-up of the two clocks visible: a target taken as an
    // absolute time would land far from where it should.
    ASSERT_GT(start, 1000000);
    QByteArray out;
    ASSERT_EQ(testsupport::runProgram("ffprobe", {"-v", "error", "-of", "json", "-select_streams", "v:0",
                                                   "-show_entries", "packet=pts_time,dts_time,flags",
                                                   QString::fromStdString(path)},
                                      &out),
              0);
    // A video packet as ffprobe lists it, with times already moved to count from the start. The
    // vector keeps file order, that is decoding order, so pts need not rise from one entry to the
    // next while dts does.
    struct Probed {
        int64_t pts, dts;
        bool key;
    };
    std::vector<Probed> probed;
    for (const QJsonValue& v : QJsonDocument::fromJson(out).object().value("packets").toArray()) {
        const QJsonObject o = v.toObject();
        probed.push_back({std::llround(o.value("pts_time").toString().toDouble() * 1e6) - start,
                          std::llround(o.value("dts_time").toString().toDouble() * 1e6) - start,
                          o.value("flags").toString().startsWith('K')});
    }
    // At 25 frames/s the largest target, 1200000, is picture 30; more than 40 packets leave room
    // to read on after it.
    ASSERT_GT(probed.size(), 40u);

    DemuxerRef demuxer = OpenDemuxer(path);
    ASSERT_TRUE(demuxer);
    // One decoder is kept for the whole test, so it has to be reset after each seek.
    VideoDecoderRef decoder(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
    ASSERT_TRUE(decoder);
    // Out of order on purpose: each seek starts from wherever the last one left off.
    for (const uint64_t target : {700000u, 0u, 1200000u, 300000u, 1000000u}) {
        SCOPED_TRACE(target);
        // Starts with the first key picture, the answer when no key picture is shown at or before
        // the target.
        size_t key = 0;
        while (key < probed.size() && !probed[key].key)
            ++key;
        ASSERT_LT(key, probed.size());
        // Moves key forward to the last key picture that qualifies. With key pictures at 0, 480000
        // and 960000 and a target of 700000, it would stop at 480000. The index i runs on
        // independently, so changing key inside the loop does not disturb it.
        for (size_t i = key; i < probed.size(); ++i) {
            if (probed[i].key && probed[i].pts <= static_cast<int64_t>(target))
                key = i;
        }

        ASSERT_EQ(demuxer->Seek(target), 1u);
        // Drops the pictures and references left from the previous target; otherwise the first
        // picture out could belong to the old position.
        decoder->Reset();
        AVFrame* frame = nullptr;
        // Feeds packets until the decoder gives a picture, as it may hold back the first ones to
        // put pictures in display order. Meanwhile i walks ffprobe's list from the expected key,
        // so a skipped or repeated packet shows up at once.
        for (size_t i = key; !frame; ++i) {
            PacketRef p = TakePacket(demuxer->GetVideoPacket());
            ASSERT_TRUE(p);
            ASSERT_LT(i, probed.size());
            // Compared exactly, without the one microsecond of tolerance used elsewhere: the
            // packet has to be the very one expected.
            EXPECT_EQ(p->dts, probed[i].dts) << i;
            EXPECT_EQ(p->pts, probed[i].pts) << i;
            frame = static_cast<AVFrame*>(decoder->Decode(p.get()));
        }
        // The first picture out must be the key picture itself, neither a leftover from before the
        // seek nor a later one that could be decoded only after losses.
        EXPECT_EQ(static_cast<int64_t>(CZMBase::GetFrameTime(frame)), probed[key].pts);
        EXPECT_TRUE(frame->key_frame || frame->pict_type == AV_PICTURE_TYPE_I);
    }
}

TEST(Demuxer, ProgramsOfATransportStream)
{
    DemuxerRef ts = OpenDemuxer(Fixture("clip_2prog.ts"));
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->GetProgrCount(), 2u);
    EXPECT_STREQ(ts->GetProgrName(), "First");
    const QJsonArray streams = testsupport::probeStreams(QString::fromStdString(Fixture("clip_2prog.ts")));
    auto probedId = [&](int index) { return streams[index].toObject().value("id").toString().toStdString(); };
    (void)probedId;
    ASSERT_TRUE(ts->GetAudioCodec());
    // The sample rate tells the programs apart: 44100 in the first, 48000 in the second.
    EXPECT_EQ(ts->GetAudioCodec()->codecpar->sample_rate, 44100);

    // Program indexes start at 0, so with two programs 2 is already out of range and is refused
    // with 0.
    EXPECT_EQ(ts->SetProgrIndex(2), 0u);
    EXPECT_EQ(ts->SetProgrIndex(1), 1u);
    EXPECT_STREQ(ts->GetProgrName(), "Second");
    ASSERT_TRUE(ts->GetAudioCodec());
    EXPECT_EQ(ts->GetAudioCodec()->codecpar->sample_rate, 48000);
    EXPECT_EQ(ts->GetVideoCount(), 1u);
    EXPECT_EQ(ts->GetAudioCount(), 1u);
    // Packets of the chosen program only.
    PacketRef v = TakePacket(ts->GetVideoPacket());
    ASSERT_TRUE(v);
    // stream_index counts over the whole file, not within the program: the second program's video
    // is stream 2 and its audio stream 3.
    EXPECT_EQ(v->stream_index, 2);

    // Reopening keeps the chosen program.
    ASSERT_EQ(ts->Reopen(), 1u);
    // Name, sample rate and packets are checked separately, since a reopen that kept just the
    // index but chose the streams of the first program would still pass the first of them.
    EXPECT_STREQ(ts->GetProgrName(), "Second");
    EXPECT_EQ(ts->GetAudioCodec()->codecpar->sample_rate, 48000);
    PacketRef a = TakePacket(ts->GetAudioPacket());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->stream_index, 3);

    // A file without programs has one.
    DemuxerRef mp4 = OpenDemuxer(Fixture("clip.mp4"));
    ASSERT_TRUE(mp4);
    EXPECT_EQ(mp4->GetProgrCount(), 1u);
    // Index 0 is accepted even without programs, so a caller can set it without asking first; the
    // name is null because there is nothing to take it from.
    EXPECT_EQ(mp4->SetProgrIndex(0), 1u);
    EXPECT_EQ(mp4->SetProgrIndex(1), 0u);
    EXPECT_EQ(mp4->GetProgrName(), nullptr);
}

TEST(Demuxer, StreamIndexSetters)
{
    DemuxerRef mp4 = OpenDemuxer(Fixture("clip.mp4"));
    ASSERT_TRUE(mp4);
    // An index out of range is refused with 0 and leaves the present choice alone.
    EXPECT_EQ(mp4->SetVideoIndex(5), 0u);
    EXPECT_EQ(mp4->HasVideo(), 1u);
    EXPECT_EQ(mp4->SetVideoIndex(0), 1u);
    // The largest 32-bit value means "no stream" and counts as a success, unlike 5 above.
    // Afterwards the video side answers as if the file had none, until an index is set again.
    EXPECT_EQ(mp4->SetVideoIndex(0xFFFFFFFFu), 1u);
    EXPECT_EQ(mp4->HasVideo(), 0u);
    EXPECT_EQ(mp4->GetVideoCodec(), nullptr);
    EXPECT_EQ(mp4->GetVideoPacket(), nullptr);
    // Packets of an unchosen stream still come through GetPacket.
    PacketRef any = TakePacket(mp4->GetPacket());
    ASSERT_TRUE(any);
    // A packet counts as video when it belongs to the chosen video stream. With none chosen the
    // answer is false whatever the packet holds.
    EXPECT_FALSE(mp4->IsVideoPacket(any.get()));
    EXPECT_FALSE(mp4->IsVideoPacket(nullptr));
    EXPECT_EQ(mp4->SetVideoIndex(0), 1u);
    EXPECT_EQ(mp4->HasVideo(), 1u);
    // The index counts within its own kind: the file has one audio stream, so 1 is refused. With
    // no subtitle stream even 0 is.
    EXPECT_EQ(mp4->SetAudioIndex(1), 0u);
    EXPECT_EQ(mp4->SetSubtlIndex(0), 0u);

    // With two video streams the second can be chosen, and a Reopen keeps it.
    QTemporaryDir dir;
    const std::string two = dir.filePath("two.mkv").toStdString();
    // The two pictures differ in width, 64 and 96, so the codec parameters alone show which stream
    // is chosen.
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.4", "-f", "lavfi", "-i",
                           "testsrc=size=96x64:rate=25:duration=0.4", "-map", "0", "-map", "1", "-c:v", "mpeg4",
                           QString::fromStdString(two)}));
    DemuxerRef mkv = OpenDemuxer(two);
    ASSERT_TRUE(mkv);
    EXPECT_EQ(mkv->GetVideoCount(), 2u);
    EXPECT_EQ(mkv->GetVideoCodec()->codecpar->width, 64);
    EXPECT_EQ(mkv->SetVideoIndex(1), 1u);
    EXPECT_EQ(mkv->GetVideoCodec()->codecpar->width, 96);
    // A refused index must leave the second stream chosen and not fall back to the first.
    EXPECT_EQ(mkv->SetVideoIndex(5), 0u);
    EXPECT_EQ(mkv->GetVideoCodec()->codecpar->width, 96);
    ASSERT_EQ(mkv->Reopen(), 1u);
    EXPECT_EQ(mkv->GetVideoCodec()->codecpar->width, 96);
    PacketRef p = TakePacket(mkv->GetVideoPacket());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->stream_index, 1);
}

TEST(Demuxer, RotationFollowsTheRotationMode)
{
    // ffprobe reports the display matrix's counter-clockwise angle; the
    // rotation word holds the clockwise turn that shows the picture upright.
    const QJsonObject probed = testsupport::probeFirstStream(QString::fromStdString(Fixture("clip_rotate90.mov")), "video");
    const int ccw = probed.value("side_data_list").toArray().at(0).toObject().value("rotation").toInt();
    // A turn of 0 would make the first row of the table pass even if the matrix were ignored.
    ASSERT_NE(ccw, 0);
    // The inner remainder keeps the sign, so 360 is added before the outer one: -90 gives 450 and
    // then 90, while 90 gives 270. The outer remainder turns 360 into 0 for a picture that is not
    // turned.
    const uint32_t clockwise = static_cast<uint32_t>((360 - ccw % 360) % 360);
    // The mode is set through a static call and outlives this test, so the old value is kept and
    // put back at the end.
    const uint32_t saved = CZMBase::GetVideoFilterFlag(2);
    // Mode 1 follows the file's own matrix. Modes 2 to 4 force a turn of 90, 180 or 270, and 5 to
    // 8 force 0, 90, 180 or 270 with mirroring. Mode 0 and the out-of-range 9 leave even the
    // rotated file unturned.
    const struct {
        uint32_t mode;
        const char* file;
        uint32_t degrees;
        uint32_t mirror;
    } cases[] = {
        {1, "clip_rotate90.mov", clockwise, 0}, {1, "clip.mp4", 0, 0}, {2, "clip.mp4", 90, 0},
        {3, "clip.mp4", 180, 0},         {4, "clip.mp4", 270, 0},   {5, "clip.mp4", 0, 1},
        {6, "clip.mp4", 90, 1},          {7, "clip.mp4", 180, 1},   {8, "clip.mp4", 270, 1},
        {0, "clip_rotate90.mov", 0, 0},  {9, "clip_rotate90.mov", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
        // Set before the file is opened, so that the demultiplexer of this row is built under this
        // mode.
        CZMBase::SetVideoFilterFlag(2, c.mode);
        DemuxerRef demuxer = OpenDemuxer(Fixture(c.file));
        ASSERT_TRUE(demuxer);
        // One word holds both the turn and the mirror flag; it is taken apart with GetDegree and
        // GetMirror, not compared as a number.
        const uint32_t word = demuxer->GetVideoCodec()->videoInfo.rotation;
        EXPECT_EQ(CZMBase::GetDegree(word), c.degrees);
        EXPECT_EQ(CZMBase::GetMirror(word), c.mirror);
    }
    CZMBase::SetVideoFilterFlag(2, saved);
}

TEST(Demuxer, FrameRateChoice)
{
    // The real base rate, even far above the average (a pause, pieces joined),
    // unless it is a fine clock (above 210) over an ordinary average (under 70).
    const struct {
        AVRational r, a, expected;
    } cases[] = {
        {{25, 1}, {25, 1}, {25, 1}},       {{30, 1}, {2997, 100}, {30, 1}}, {{50, 1}, {25, 1}, {50, 1}},
        {{25, 1}, {50, 7}, {25, 1}},       {{240, 1}, {240, 1}, {240, 1}},  {{90000, 1}, {30, 1}, {30, 1}},
        {{0, 0}, {24, 1}, {24, 1}},        {{24000, 1001}, {0, 1}, {24000, 1001}},
        {{0, 1}, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        // A zeroed stream with three fields set is enough, so the choice must not depend on codec
        // parameters, which are null here.
        AVStream st{};
        st.r_frame_rate = c.r;
        st.avg_frame_rate = c.a;
        // An aspect other than 1:1 shows that the value is carried over and not filled in by
        // default.
        st.sample_aspect_ratio = AVRational{16, 15};
        const VideoStreamInfo info = CZMDemuxer::MakeVideoStreamInfo(&st, 0);
        // Numerator and denominator are compared separately, so 24000/1001 must come through as it
        // is and not as an equal or rounded fraction.
        EXPECT_EQ(info.frameRateNum, c.expected.num) << c.r.num << "/" << c.r.den << " " << c.a.num << "/" << c.a.den;
        EXPECT_EQ(info.frameRateDen, c.expected.den);
        EXPECT_EQ(info.aspectNum, 16);
        EXPECT_EQ(info.aspectDen, 15);
    }
}

TEST(Demuxer, ServiceNameCleaning)
{
    // A leading byte below 0x20 picks the character table and is dropped; 0x10 takes two more
    // bytes with it, and a string cut short there becomes empty. Control codes 0x80 to 0x9F
    // vanish. After 0x11 they come as pairs behind 0xE0, so E0 86 goes but E0 41 and a lone E0 at
    // the end stay. The literals are split because a hex escape would swallow a following A or b,
    // and the explicit lengths keep the zero bytes.
    const struct {
        std::string in, out;
    } cases[] = {
        {"Plain", "Plain"},
        {"", ""},
        {std::string("\x05") + "Ab\x86" + "c\x9F", "Abc"},
        {std::string("\x01\x80"), ""},
        {std::string("\x11") + "A\xE0\x86" + "B\xE0", "AB\xE0"},
        {std::string("\x11") + "\xE0\x41", "\xE0\x41"},
        {std::string("\x10\x00\x05", 3) + "Na\x8Ame", "Name"},
        {std::string("\x10\x00", 2), ""},
        {std::string("\x10"), ""},
        {std::string("\x15") + "UTF-8 text", "UTF-8 text"},
        {std::string("\x1F"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZMCleanDvbName(c.in), c.out) << c.in;
}

TEST(Demuxer, StreamIoCallbacks)
{
    const std::string path = Fixture("tone.wav");
    const int64_t length = static_cast<int64_t>(ReadAll(path).size());
    StreamRef stream = OpenFile(path);
    ASSERT_TRUE(stream);
    // The rows run in this order on one stream, and the second depends on the first: 50 from the
    // current 100 gives 150. AVSEEK_SIZE asks for the length instead of moving, and AVSEEK_FORCE
    // is a bit to be ignored. Positions before the start or past the end and an unknown whence
    // give -1.
    const struct {
        int64_t offset;
        int whence;
        int64_t expected;
    } cases[] = {
        {100, SEEK_SET, 100},
        {50, SEEK_CUR, 150},
        {-10, SEEK_END, length - 10},
        {0, AVSEEK_SIZE, length},
        {0, AVSEEK_SIZE | AVSEEK_FORCE, length},
        {20, SEEK_SET | AVSEEK_FORCE, 20},
        {-1, SEEK_SET, -1},
        {length + 1, SEEK_SET, -1},
        {0, 7, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZMStreamIOSeek(stream.get(), c.offset, c.whence), c.expected) << c.offset << " " << c.whence;
    }
    uint8_t buf[16];
    ASSERT_EQ(ZMStreamIOSeek(stream.get(), length - 4, SEEK_SET), length - 4);
    // Four bytes are left for a buffer of 16, so the read is short but successful. The next one
    // must report AVERROR_EOF and not 0, the form in which libavformat expects the end from a read
    // callback.
    EXPECT_EQ(ZMStreamIORead(stream.get(), buf, sizeof buf), 4);
    EXPECT_EQ(ZMStreamIORead(stream.get(), buf, sizeof buf), AVERROR_EOF);
    EXPECT_LT(ZMStreamIORead(stream.get(), buf, -1), 0);
}

TEST(Demuxer, ReadsFromCallbackStreams)
{
    // A caller-supplied stream that can only be read forwards: no seek callback.
    struct Source {
        std::vector<uint8_t> data;
        size_t pos = 0;
    } src;
    src.data = ReadAll(Fixture("clip.mkv"));
    CZMRef<IZMStreamConfig> config(CZMBase::NewStreamConfig());
    ASSERT_TRUE(config);
    // The lambda captures nothing, so it converts to a plain function pointer; its state comes in
    // through the user argument.
    config->SetReadHandle(
        [](void* user, uint8_t* buf, uint32_t size) -> uint32_t {
            Source* s = static_cast<Source*>(user);
            // Never copies more than is left. At the end n is 0, and returning 0 is how this
            // callback reports that the data is used up.
            const size_t n = std::min<size_t>(size, s->data.size() - s->pos);
            std::memcpy(buf, s->data.data() + s->pos, n);
            s->pos += n;
            return static_cast<uint32_t>(n);
        },
        &src);
    DemuxerRef demuxer(CZMBase::NewDemuxer(config->GetStream()));
    ASSERT_TRUE(demuxer);
    EXPECT_STREQ(demuxer->GetName(), "MKV");
    int video = 0;
    // The answer of IsVideoPacket is added up directly, so audio packets count as 0.
    while (PacketRef p = TakePacket(demuxer->GetPacket()))
        video += demuxer->IsVideoPacket(p.get());
    EXPECT_EQ(video, 50);
}

TEST(Demuxer, ClosedDemuxerAnswersNothing)
{
    DemuxerRef demuxer = OpenDemuxer(Fixture("clip.mp4"));
    ASSERT_TRUE(demuxer);
    // Close is called on the implementation class, not through the interface the factory returns.
    CZMDemuxer* impl = static_cast<CZMDemuxer*>(demuxer.get());
    impl->Close();
    EXPECT_EQ(demuxer->GetName(), nullptr);
    EXPECT_EQ(demuxer->GetPacket(), nullptr);
    EXPECT_EQ(demuxer->Seek(0), 0u);
    EXPECT_EQ(demuxer->CanSeek(), 0u);
    // Differs from an open file without programs, which counts as one.
    EXPECT_EQ(demuxer->GetProgrCount(), 0u);
    EXPECT_EQ(demuxer->GetVideoCount(), 0u);
    EXPECT_EQ(demuxer->SetVideoIndex(0), 0u);
    EXPECT_EQ(demuxer->SetProgrIndex(0), 0u);
    // Reopen does not bring a closed demultiplexer back; it reports failure like the setters
    // above.
    EXPECT_EQ(demuxer->Reopen(), 0u);
    EXPECT_EQ(demuxer->GetStreamMetaData("title"), nullptr);
    EXPECT_EQ(demuxer->GetDuration(), 0u);
}

namespace {
// Marks an ASF file as a broadcast, which leaves its play duration unused.
bool MarkAsfBroadcast(std::vector<uint8_t>* file)
{
    static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    // Finds the first place where the 16 bytes occur, so nothing is assumed about where in the
    // file they stand.
    auto it = std::search(file->begin(), file->end(), std::begin(kFileProperties), std::end(kFileProperties));
    if (it == file->end())
        return false;
    // Counted from the first byte of the match, not from behind it.
    const size_t flags = static_cast<size_t>(it - file->begin()) + 88;
    // The pattern may be found in a file that ends too soon; then nothing is written and the
    // caller is told.
    if (flags >= file->size())
        return false;
    (*file)[flags] |= 1;
    return true;
}
} // namespace

TEST(Demuxer, AsfWithoutDurationIsMeasuredFromItsEnd)
{
    QTemporaryDir dir;
    const QString made = dir.filePath("made.asf");
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(Fixture("clip.mp4")), "-c:v", "wmv2", "-c:a", "wmav2",
                           made}));
    std::vector<uint8_t> bytes = ReadAll(made.toStdString());
    ASSERT_TRUE(MarkAsfBroadcast(&bytes));
    const std::string path = dir.filePath("broadcast.asf").toStdString();
    WriteAll(path, bytes);

    // The largest packet time ffprobe sees, from the start of the file.
    QByteArray out;
    ASSERT_EQ(testsupport::runProgram("ffprobe", {"-v", "error", "-of", "json", "-show_entries",
                                                   "packet=pts_time,dts_time", QString::fromStdString(path)},
                                      &out),
              0);
    // Packets of both streams and both kinds of time take part, as the end may be set by audio or
    // video. The start is taken off once, after the loop.
    int64_t largest = 0;
    for (const QJsonValue& v : QJsonDocument::fromJson(out).object().value("packets").toArray()) {
        for (const char* key : {"pts_time", "dts_time"}) {
            const QString t = v.toObject().value(key).toString();
            if (!t.isEmpty())
                largest = std::max<int64_t>(largest, std::llround(t.toDouble() * 1e6));
        }
    }
    largest -= ProbeStartTime(path);

    DemuxerRef demuxer = OpenDemuxer(path);
    ASSERT_TRUE(demuxer);
    EXPECT_STREQ(demuxer->GetName(), "WMV");
    // ASF keeps packet times in whole milliseconds, hence a tolerance of 1000 microseconds here
    // instead of 1.
    EXPECT_NEAR(static_cast<double>(demuxer->GetDuration()), static_cast<double>(largest), 1000.0);
    // Reading starts again at the beginning.
    PacketRef first = TakePacket(demuxer->GetPacket());
    ASSERT_TRUE(first);
    // Measuring means reading near the end, so the position has to be put back. A packet within
    // the first 100 ms shows that it was; one left at the end would be far later.
    EXPECT_LE(first->dts, 100000);
}

TEST(Demuxer, SeekFallsBackToAByteOffset)
{
    // Before its first key frame the file has nothing to seek to by time; the
    // demultiplexer then seeks to the proportional byte offset.
    QTemporaryDir dir;
    const std::string path = MakeMidGopAvi(dir);
    // The helper answers a failure with an empty path.
    ASSERT_FALSE(path.empty());
    const int64_t length = static_cast<int64_t>(ReadAll(path).size());
    DemuxerRef demuxer = OpenDemuxer(path);
    ASSERT_TRUE(demuxer);
    const int64_t duration = static_cast<int64_t>(demuxer->GetDuration());
    // The duration is the divisor in av_rescale below.
    ASSERT_GT(duration, 0);
    for (const uint64_t target : {100000u, 200000u}) {
        ASSERT_EQ(demuxer->Seek(target), 1u);
        PacketRef p = TakePacket(demuxer->GetVideoPacket());
        ASSERT_TRUE(p);
        // The offset is length * target / duration: in a file of 100000 bytes lasting 1000000 us,
        // the target 200000 gives 20000. The packet may start later than that, since reading goes
        // on at the next whole packet, but not earlier.
        EXPECT_GE(p->pos, av_rescale(length, static_cast<int64_t>(target), duration)) << target;
    }
    // Where a key frame lies before the target, the seek by time finds it.
    ASSERT_EQ(demuxer->Seek(300000), 1u);
    PacketRef v = TakePacket(demuxer->GetVideoPacket());
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->flags & AV_PKT_FLAG_KEY);
    // The last key frame before 300000; the byte fallback gives no such promise, so this shows
    // that the seek by time was used.
    EXPECT_EQ(v->pts, 240000);
}

TEST(Demuxer, SubtitleStreamTakesTheVideoSize)
{
    QTemporaryDir dir;
    const QString srt = dir.filePath("text.srt");
    {
        QFile f(srt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:00,100 --> 00:00:00,900\nFirst line\n\n2\n00:00:01,000 --> 00:00:01,500\nSecond\n\n");
    }
    const std::string mkv = dir.filePath("subtitled.mkv").toStdString();
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(Fixture("clip.mp4")), "-i", srt, "-map", "0", "-map", "1",
                           "-c:v", "copy", "-c:a", "copy", "-c:s", "srt", "-metadata:s:s:0", "language=eng",
                           QString::fromStdString(mkv)}));
    DemuxerRef demuxer = OpenDemuxer(mkv);
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(demuxer->HasSubtl(), 1u);
    EXPECT_EQ(demuxer->GetSubtlCount(), 1u);
    EXPECT_STREQ(demuxer->GetSubtlMetaData("language"), "eng");
    const ZMStreamParams* subtl = demuxer->GetSubtlCodec();
    ASSERT_NE(subtl, nullptr);
    EXPECT_EQ(subtl->CodecId(), AV_CODEC_ID_SUBRIP);
    // SubRip text has no picture size of its own; 160x120 is that of the video stream beside it.
    EXPECT_EQ(subtl->codecpar->width, 160);
    EXPECT_EQ(subtl->codecpar->height, 120);
    std::vector<int64_t> times;
    // Passes over the audio and video packets between the lines of text until the file ends.
    while (PacketRef p = TakePacket(demuxer->GetSubtlPacket())) {
        EXPECT_TRUE(demuxer->IsSubtlPacket(p.get()));
        times.push_back(p->pts);
    }
    // As ffprobe reads them (the muxer shifted the file to start at 0).
    QByteArray out;
    ASSERT_EQ(testsupport::runProgram("ffprobe", {"-v", "error", "-of", "csv=p=0", "-select_streams", "s:0",
                                                   "-show_entries", "packet=pts_time", QString::fromStdString(mkv)},
                                      &out),
              0);
    std::vector<int64_t> probed;
    // The output ends with a line break, so splitting leaves an empty last piece that must not be
    // read as time 0.
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            probed.push_back(std::llround(line.trimmed().toDouble() * 1e6) - ProbeStartTime(mkv));
    // Makes sure both lines of text were found; two empty lists would be equal too.
    ASSERT_EQ(probed.size(), 2u);
    EXPECT_EQ(times, probed);
    EXPECT_EQ(demuxer->SetSubtlIndex(0xFFFFFFFFu), 1u);
    EXPECT_EQ(demuxer->HasSubtl(), 0u);
    EXPECT_EQ(demuxer->GetSubtlCodec(), nullptr);
    // Choosing the stream again must fill in the video size again, not just bring back the codec.
    EXPECT_EQ(demuxer->SetSubtlIndex(0), 1u);
    ASSERT_NE(demuxer->GetSubtlCodec(), nullptr);
    EXPECT_EQ(demuxer->GetSubtlCodec()->codecpar->width, 160);
}

TEST(Demuxer, DisplayNamesOfContainersAndTheirAudio)
{
    QTemporaryDir dir;
    const QString tone = QString::fromStdString(Fixture("tone.wav"));
    const QStringList picture{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.3"};
    // Pairs that share a format, such as a.ogg and v.ogv or a.wma and v.wmv, are told apart by
    // whether there is video. wmav1 and wmav2 show as WMA7 and WMA8. The nut row has no display
    // name of its own, so libavformat's short name comes through in lower case.
    const struct {
        const char* file;
        QStringList inputs; // besides the tone
        QStringList options;
        const char* container;
        const char* audio;
    } cases[] = {
        {"a.ogg", {}, {"-c:a", "libvorbis"}, "OGG", "VORBIS"},
        {"v.ogv", picture, {"-c:v", "libtheora", "-c:a", "libvorbis"}, "OGV", "VORBIS"},
        {"a.wma", {}, {"-c:a", "wmav2"}, "WMA", "WMA8"},
        {"v.wmv", picture, {"-c:v", "wmv2", "-c:a", "wmav1"}, "WMV", "WMA7"},
        {"a.ac3", {}, {"-c:a", "ac3"}, "AC3", "AC3"},
        {"a.eac3", {}, {"-c:a", "eac3"}, "EAC3", "EAC3"},
        {"a.dts", {}, {"-c:a", "dca", "-strict", "-2", "-ar", "48000"}, "DTS", "DTS"},
        {"a.aiff", {}, {}, "AIFF", "PCM"},
        {"a.au", {}, {"-c:a", "pcm_mulaw"}, "AU", "MULAW"},
        {"a.caf", {}, {"-c:a", "pcm_alaw"}, "CAF", "ALAW"},
        {"a.w64", {}, {}, "WAV", "PCM"},
        {"a.wv", {}, {"-c:a", "wavpack"}, "WV", "WAVPACK"},
        {"a.aac", {}, {"-c:a", "aac"}, "AAC", "AAC"},
        {"a.m4a", {}, {"-c:a", "alac"}, "M4A", "ALAC"},
        {"v.rm", picture, {"-c:v", "rv10", "-c:a", "ac3"}, "RMVB", "AC3"},
        {"v.mpg", picture, {"-c:v", "mpeg1video", "-c:a", "mp2"}, "MPG", "MP2"},
        {"v.swf", picture, {"-c:v", "flv1", "-c:a", "libmp3lame", "-ar", "44100"}, "SWF", "MP3"},
        // The 3GPP family tells its kind by the brand: "3g2a" also begins with "3g".
        {"v.3gp", picture, {"-c:v", "mpeg4", "-c:a", "aac", "-f", "3gp"}, "3GP", "AAC"},
        {"v.3g2", picture, {"-c:v", "mpeg4", "-c:a", "aac", "-f", "3g2"}, "3G2", "AAC"},
        {"a.mka", {}, {"-c:a", "flac"}, "MKA", "FLAC"},
        {"a.nut", {}, {"-c:a", "pcm_s16le"}, "nut", "PCM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString out = dir.filePath(c.file);
        QStringList args = c.inputs;
        // The tone goes behind the row's own inputs, and -t and the codec options after the last
        // input, since ffmpeg applies options to the file that follows them. Here that is the
        // output.
        args << "-i" << tone << "-t" << "0.3" << c.options << out;
        ASSERT_TRUE(RunFfmpeg(args));
        DemuxerRef demuxer = OpenDemuxer(out.toStdString());
        ASSERT_TRUE(demuxer);
        EXPECT_STREQ(demuxer->GetName(), c.container);
        AudioDecoderRef audio(CZMBase::NewAudioDecoder(demuxer->GetAudioCodec()));
        ASSERT_TRUE(audio);
        EXPECT_STREQ(audio->GetName(), c.audio);
        // SWF cannot seek, and its first audio packet starts at 0.
        if (std::string(c.container) == "SWF") {
            EXPECT_EQ(demuxer->CanSeek(), 0u);
            PacketRef first = TakePacket(demuxer->GetAudioPacket());
            ASSERT_TRUE(first);
            EXPECT_EQ(first->pts, 0);
        }
    }
}

TEST(Demuxer, C708CaptionTrackIsReadAsEia608)
{
    // An MP4 whose text track is relabelled 'c708': libavformat knows no codec for it.
    QTemporaryDir dir;
    const QString srt = dir.filePath("text.srt");
    {
        QFile f(srt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:00,100 --> 00:00:00,900\nCaption\n\n");
    }
    const QString made = dir.filePath("text.mp4");
    // Only the video and the text are mapped. ffmpeg stores mov_text in MP4 under the tag 'tx3g',
    // which is searched for below.
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(Fixture("clip.mp4")), "-i", srt, "-map", "0:v", "-map", "1",
                           "-c:v", "copy", "-c:s", "mov_text", made}));
    std::vector<uint8_t> bytes = ReadAll(made.toStdString());
    static const uint8_t kTx3g[4] = {'t', 'x', '3', 'g'};
    auto it = std::search(bytes.begin(), bytes.end(), std::begin(kTx3g), std::end(kTx3g));
    ASSERT_NE(it, bytes.end());
    // Four bytes replace four, so the box sizes and the offsets in the file stay valid.
    std::copy_n("c708", 4, it);
    const std::string path = dir.filePath("c708.mp4").toStdString();
    WriteAll(path, bytes);
    // libavformat alone does not report a subtitle stream here, so the one found below is the
    // demultiplexer's own doing.
    ASSERT_EQ(testsupport::probeFirstStream(QString::fromStdString(path), "subtitle").size(), 0);

    DemuxerRef demuxer = OpenDemuxer(path);
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(demuxer->HasSubtl(), 1u);
    ASSERT_NE(demuxer->GetSubtlCodec(), nullptr);
    EXPECT_EQ(demuxer->GetSubtlCodec()->CodecId(), AV_CODEC_ID_EIA_608);
    EXPECT_EQ(demuxer->GetSubtlCodec()->Type(), AVMEDIA_TYPE_SUBTITLE);
}

TEST(Demuxer, BarelyRecognisedContentIsRefused)
{
    // Two MP3 frames on their own resemble MP3 only faintly; four in a row are
    // recognised. ffprobe reports how sure libavformat is.
    QTemporaryDir dir;
    const QString made = dir.filePath("made.mp3");
    // No Xing frame and no ID3v2 tag: the file starts with a plain audio frame, and there is
    // nothing else by which it could be recognised.
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.2", "-c:a",
                           "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", made}));
    const std::vector<uint8_t> bytes = ReadAll(made.toStdString());
    // Where each frame starts, as ffprobe finds them.
    QByteArray positions;
    ASSERT_EQ(testsupport::runProgram("ffprobe", {"-v", "error", "-of", "csv=p=0", "-show_entries", "packet=pos",
                                                   made},
                                      &positions),
              0);
    std::vector<size_t> starts;
    for (const QByteArray& line : positions.split('\n'))
        if (!line.trimmed().isEmpty())
            starts.push_back(line.trimmed().toULongLong());
    // The cuts below use starts[2] and starts[4], which must exist.
    ASSERT_GT(starts.size(), 5u);
    for (const size_t frames : {2, 4}) {
        SCOPED_TRACE(frames);
        // No extension, so that only the content counts.
        const std::string path = dir.filePath(QString("frames%1").arg(frames)).toStdString();
        // The cut is made where the frame after the wanted ones begins: starts[2] is the start of
        // the third frame, so two whole frames are kept.
        WriteAll(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(starts[frames])));
        QByteArray out;
        ASSERT_EQ(testsupport::runProgram("ffprobe", {"-v", "quiet", "-of", "csv=p=0", "-show_entries",
                                                       "format=probe_score", QString::fromStdString(path)},
                                          &out),
                  0);
        const int score = out.trimmed().toInt();
        ASSERT_GT(score, 0);
        // The cut files fall on either side of the line.
        EXPECT_EQ(score > 9, frames > 2) << "probe score " << score;
        DemuxerRef demuxer = OpenDemuxer(path);
        EXPECT_EQ(static_cast<bool>(demuxer), score > 9) << "probe score " << score;
    }
}

TEST(Demuxer, PlaylistDoesNotReachOtherFiles)
{
    // The demultiplexer reads its own byte stream only: a playlist naming
    // another file (or an address) does not make it open that.
    QTemporaryDir dir;
    const QString segment = dir.filePath("segment.ts");
    // The segment really exists and can be played, so getting no packets can't be explained by a
    // missing file.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture("clip_2prog.ts")), segment));
    const std::string list = dir.filePath("list.m3u8").toStdString();
    const std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nfile:" +
                             segment.toStdString() + "\n#EXT-X-ENDLIST\n";
    WriteAll(list, std::vector<uint8_t>(text.begin(), text.end()));
    DemuxerRef demuxer = OpenDemuxer(list);
    // Both outcomes are accepted: the playlist may be refused outright, or opened without a single
    // stream.
    if (demuxer) {
        EXPECT_EQ(demuxer->HasVideo(), 0u);
        EXPECT_EQ(demuxer->HasAudio(), 0u);
        EXPECT_EQ(demuxer->GetPacket(), nullptr);
    }
}
