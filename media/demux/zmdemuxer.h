#pragma once
// The container demultiplexer over libavformat: opens a container from an
// IZMStream, chooses one program and at most one video, audio and subtitle
// stream, and hands out packets whose times are microseconds from the
// file's start.

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"
#include "demux/izmdemuxer.h"
#include "demux/zmflvjoin.h"
#include "demux/zmflvpieceheaders.h"
#include "demux/zmflvtimes.h"
#include "demux/zmfragmentlanding.h"
#include "demux/zmfragmentspans.h"
#include "demux/zmkeyframeseek.h"
#include "demux/zmlineknowledge.h"
#include "demux/zmjoinedfiles.h"
#include "demux/zmmp4piecetimes.h"
#include "demux/zmpiecelist.h"
#include "demux/zmpictureshapejoins.h"
#include "demux/zmpiecereading.h"
#include "demux/zmstandinsound.h"
#include "demux/zmtsopenwalk.h"
#include "demux/zmtstimes.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class IZMStream;

class CZMDemuxer : public CZMObject<IZMDemuxer>, private CZMLineKnowledge::Source {
public:
    static IZMDemuxer* NewInstance(IZMStream* stream);
    // See CZMBase::NewDemuxerSettlingLater.
    static IZMDemuxer* NewSettlingLater(IZMStream* stream);

    uint32_t Open(IZMStream* stream);
    uint32_t Close();

    const char* GetName() override;
    const char* GetStreamMetaData(const char* key) override;
    const char* GetVideoMetaData(const char* key) override;
    const char* GetAudioMetaData(const char* key) override;
    const char* GetSubtlMetaData(const char* key) override;
    uint32_t HasVideo() override;
    uint32_t HasAudio() override;
    uint32_t HasSubtl() override;
    uint32_t Reopen() override;
    uint32_t CanSeek() override;
    uint32_t Seek(uint64_t us) override;
    uint64_t GetDuration() override;
    const ZMStreamParams* GetVideoCodec() override;
    const ZMStreamParams* GetAudioCodec() override;
    const ZMStreamParams* GetSubtlCodec() override;
    void* GetVideoPacket() override;
    void* GetAudioPacket() override;
    void* GetSubtlPacket() override;
    void* GetPacket() override;
    uint32_t IsVideoPacket(void* pkt) override;
    uint32_t IsAudioPacket(void* pkt) override;
    uint32_t IsSubtlPacket(void* pkt) override;
    const char* GetProgrName() override;
    uint32_t GetProgrCount() override;
    uint32_t GetVideoCount() override;
    uint32_t GetAudioCount() override;
    uint32_t GetSubtlCount() override;
    uint32_t SetProgrIndex(uint32_t n) override;
    uint32_t SetVideoIndex(uint32_t n) override;
    uint32_t SetAudioIndex(uint32_t n) override;
    uint32_t SetSubtlIndex(uint32_t n) override;
    uint32_t EndedByError() override { return m_readError != kReadWhole ? 1 : 0; }
    uint32_t EndedByReadFailure() override { return m_readError == kReadFailed ? 1 : 0; }
    uint32_t TimesMayJump() override;
    int64_t GetLineOffset() override { return m_lineOffset; }
    uint32_t HasPieces() override
    {
        AwaitWalk();
        return m_pieceList.HasJumps() || m_joinedFiles.Active() ? 1 : 0;
    }
    CZMLineKnowledge* Line() override
    {
        AwaitWalk();
        return &m_line;
    }
    uint64_t PicturesNotRead() override
    {
        AwaitWalk();
        return m_pieceReading.NotRead() + m_encryptedNotRead + m_joinedFiles.NotRead();
    }
    const CZMPieceList* Pieces() override { return &m_pieceList; }
    bool WalkPending() override { return m_pendingWalk != nullptr; }
    bool SettleWalk() override;
    uint64_t LengthAsOnePiece() override { return m_pendingWalk ? m_fileDuration : GetDuration(); }

    // Where the chosen pictures begin and end (µs from the file's start, as
    // its packets are timed); false where there are none or no time says.
    bool PictureSpan(int64_t* start, int64_t* end) const;
    // The same where the streams give no end (a Matroska's): the end read
    // from the pictures of the file's last seconds. The reading is left
    // where it ended (a seek back to the start would pass over the sound
    // before the first key picture): read the file with a reader opened
    // afresh. False where it cannot be read either.
    bool ReadPictureSpan(int64_t* start, int64_t* end);
    // Where each picture and sound track it counts is first shown (an MP4's
    // tracks by their ids): what its start and length were read from.
    std::vector<ZMTrackStart> TrackStarts() const;

    // The record a video stream gets: frame rate, sample aspect and the
    // rotation word as the rotation mode (video filter flag 2) decides.
    static VideoStreamInfo MakeVideoStreamInfo(const AVStream* stream, uint32_t rotationMode);

protected:
    ~CZMDemuxer() override;

private:
    enum Kind { kVideo = 0, kAudio = 1, kSubtl = 2 };

    bool IsOpen() const { return m_format != nullptr; }
    bool IsKind(int streamIndex, Kind kind) const;
    // Container indices of the streams of the chosen program, or of the file.
    std::vector<int> CurrentStreams() const;
    uint32_t CountKind(Kind kind) const;
    // Makes the stream the choice of its kind (its parameters, and for
    // video its VideoStreamInfo); -1 drops the choice.
    void Choose(Kind kind, int streamIndex);
    uint32_t SetKindIndex(Kind kind, uint32_t n);
    void UpdateSubtlSourceSize();
    // The earliest start and latest end of the program's pictures and
    // sound (libavformat keeps a program's times to itself).
    bool ProgramTimes(int program, int64_t* start, int64_t* end) const;
    // Where the file starts and how long it lasts (m_startTime, m_duration):
    // from its first picture or sound, never a data, subtitle or timed
    // metadata stream; a fragmented MP4's length from its fragments.
    void ReadTimes(const std::vector<ZMFragmentSpan>& fragmentSpans, int64_t fallbackDuration);
    // A TS that begins with bytes that are no packets (an encrypted first
    // segment): their time, at the pace of the rest, is a hole before the
    // first picture or sound, which moves the start back and the end on.
    void FindUnreadableLead(IZMStream* stream);
    void HoldUnreadableLead();
    // Makes the hole `time` long (0: none); whether it changed.
    bool SetLeadTime(int64_t time);
    // Once the pieces are mapped, the hole at the line's pace; whether it
    // changed (the pieces are then mapped again from the new start).
    bool LeadTimeOnTheLine();
    // The same for pieces mapped before (a reopen), whose line holds the hole.
    void LeadTimeOnKnownLine();
    // An MP4's top-level boxes, walked once by this reader's stream (its
    // position put back): its encrypted tracks and whether its segment index
    // misleads are kept, its fragments' spans given (none for other files).
    std::vector<ZMFragmentSpan> ReadMp4Boxes(IZMStream* stream);
    // Files joined byte after byte that libavformat's reader of the whole
    // file would misread: an Ogg's chains (listed as the pieces, with their
    // streams), later Matroska or AVI files. Where there are such files,
    // MapPieces has nothing to map: each is read whole by its own reader.
    void FindJoinedFiles(IZMStream* stream);
    // Those files, or MP4 files joined byte after byte (the walk found
    // later ones): each is read by a reader of its own, laid end to end
    // (demux/zmjoinedfiles.h). False where there are none, or they do not
    // open.
    bool OpenJoinedFiles(IZMStream* stream);
    // A stream the first of those files lacks and a later one has (sound
    // only from the second file on, or a second sound stream): added to the
    // whole file's streams, chosen where it has none of its kind, its
    // packets coming from the pieces' readers.
    void ChooseLaterStream(Kind kind, const ZMStreamParams* params);
    // The streams that stand in for the chosen sound in some pieces of an
    // FLV or a program stream, from the pieces known now.
    void FindStandInSound();
    void* GetJoinedFilePacket(int wanted);
    // The earliest start (µs, the container's times) of a picture or sound
    // stream of the chosen program or the file; no time where none says.
    int64_t PicturesAndSoundStart() const;
    // Where a fragmented MP4's pictures and sound end by its fragments (µs,
    // the container's times); where `start` is no time, it becomes their
    // first fragment's time. No time for other files.
    // only: that stream's alone (-1: every picture and sound stream).
    int64_t FragmentsEnd(const std::vector<ZMFragmentSpan>& spans, int64_t* start, int only = -1) const;
    void ScanDurationAtEnd(IZMStream* stream);
    // Where times may jump: maps the file's pieces when its times do not
    // run on steadily, and gives the line's length as the duration.
    // readThrough: map without sampling first (a jump was met).
    // leadSettled: the hole before the first packets is at the line's pace.
    void MapPieces(IZMStream* stream, bool readThrough = false, bool leadSettled = false);
    uint32_t SeekReader(uint64_t us);
    // Seeks a Matroska file to its first packet; false where it cannot.
    bool SeekFirstPacket();
    // A seek where libavformat's cannot land: see demux/zmfragmentreach.h.
    uint32_t ReadFromOpeningTo(int64_t ts);
    // A seek in a fragmented MP4 (see demux/zmfragmentlanding.h): where
    // libavformat's misses the time, by reading from the opening.
    uint32_t SeekFragments(int64_t ts);
    // The reading after such a seek ended long before the fragments do, or
    // leapt over one (`read`, the packet read and its result): a reader
    // opened afresh goes on after the last picture handed out. False where
    // the packet is handed out as it is, or the end is the file's.
    bool TakeUpAfterFragmentSeek(int read, const AVPacket* pkt);
    uint32_t SeekOnLine(int64_t line);
    uint32_t OpenInput(IZMStream* stream, const CZMPieceList* knownPieces);
    // Remembers where the input says it ends (ZMDeclaredEnd).
    void ReadDeclaredEnd(IZMStream* stream);
    // The input ended before the end its own header or sample table names.
    bool EndedEarly();
    // The pieces whose video is in another codec than the stream's, at
    // the map's jumps or the tables' changes.
    void FindCodecPieces(IZMStream* stream);
    // A joined TS's pieces from its program tables, and those whose program
    // moved its streams to other ids; a sound stream of theirs where the
    // first piece has none. The walk over the packets is `begun`'s where it
    // followed the streams chosen.
    void FindMovedPieces(IZMStream* stream, CZMTsOpenWalk* begun);
    // The open's steps that follow the walk over every packet: the pieces,
    // the times, the line.
    void OpenAfterWalk(IZMStream* stream, CZMTsOpenWalk* walk, const CZMPieceList* knownPieces);
    // Settles a walk still pending before an answer that depends on it.
    void AwaitWalk()
    {
        if (m_pendingWalk)
            SettleWalk();
    }
    // The streams the pieces map follows; false where there are none.
    bool MappedStream(ZMMappedStream* which) const;
    // Those streams' packet ids, as a TS walk follows their times.
    CZMTsTimes FollowedTimes() const;
    // Whether the mapped streams' times jump anywhere in a TS, from the
    // open's walk over every packet header (walking again where it followed
    // other streams); false where the walk read no time of them.
    bool WalkedTsTimes(IZMStream* stream, bool* jump);
    // The same for an FLV, from the walk over every tag header, for an
    // MPEG program stream, over every PES header, and for an Ogg, over every
    // page header (walked once per open and followed streams).
    ZMTimesWalk WalkedHeaderTimes(IZMStream* stream, const ZMMappedStream& which);
    // What the line knowledge learns the line from.
    bool LineReadable() override { return IsOpen() && m_stream; }
    bool LineMapped() override { return m_pieceList.HasJumps() || m_joinedFiles.Active(); }
    void ReadLineThrough() override;
    void* GetStreamPacket(int wanted);
    // The earliest decoding time (µs) an MP4's index holds for the chosen
    // streams; no time for other containers or an empty index.
    int64_t FirstIndexedTime() const;
    // A packet of a chosen stream whose samples are encrypted: passed over
    // (pictures counted as not read).
    bool PassedOverEncrypted(const AVPacket* pkt);
    const char* StreamMeta(int streamIndex, const char* key) const;
    const char* FindMetaData(const char* key);

    // Declared before the format context: the context goes first.
    ZMIOContextPtr m_io;
    ZMInputFormatPtr m_format;
    CZMFlvJoins m_reader; // reads on over joined FLV files' headers
    ZMPacketQueue m_readAhead; // read by a key frame search, handed out first
    IZMStream* m_stream = nullptr;
    uint32_t m_notSeekable = 0;
    uint32_t m_end = 0;
    // How the last end came: the input's end, a failing source or a cut one.
    enum : uint32_t { kReadWhole = 0, kReadFailed = 1, kReadCut = 2 };
    uint32_t m_readError = kReadWhole;
    uint64_t m_declaredEnd = 0; // 0: the container names no end of its own
    uint32_t m_fixFirstAudioTime = 0;
    // A reader's worker maps pieces it met (Line()->TakeReaderJumps) while
    // its caller may ask whether the file can be sought.
    std::atomic<uint64_t> m_duration{0};
    uint64_t m_fileDuration = 0; // the file's own length (m_duration when no pieces are mapped)
    // The file's pieces: a TS's from its tables, who reads each, and their
    // places on the line where the file's times jump (else none).
    CZMPieceList m_pieceList;
    // Whether the line of m_pieceList was walked or read through at open;
    // survives a reopen of the same file.
    CZMLineKnowledge m_line{*this};
    int64_t m_lineOffset = 0;    // see GetLineOffset
    CZMPieceReading m_pieceReading; // reads those the whole file's reader would misread
    // The mapped streams' times as the walk over a TS's packets read them.
    CZMTsTimes m_walkedTimes;
    bool m_timesWalked = false;
    // The same for an FLV's tags, a program stream's PES or an Ogg's pages,
    // and which streams they followed.
    ZMTimesWalk m_headerWalk = ZMTimesWalk::kUnread;
    bool m_headerWalked = false;
    bool m_headerWalkedPictures = false;
    bool m_headerWalkedSound = false;
    std::vector<ZMPiece> m_headerPieces; // the pieces an FLV's or a program stream's walk told by their streams
    int64_t m_headerSpan = 0;            // how long an FLV's steady tags or a program stream's PES last (µs)
    CZMStandInSound m_standIns;          // sound of their pieces read as streams of its own
    CZMFlvPieceHeaders m_pieceHeaders;   // an FLV's pieces' picture headers, given after a seek
    CZMPictureShapeJoins m_shapeJoins;   // a program stream's pieces whose pictures change shape
    int64_t m_soughtPos = -1;     // the byte a seek on the line put the reader at
    uint64_t m_encryptedNotRead = 0; // since the last seek
    std::vector<int> m_encryptedTracks; // ids of an MP4's protected tracks
    std::vector<ZMMp4Walk::Piece> m_mp4Joined; // each MP4 file joined byte after byte, as its boxes tell it
    std::vector<uint64_t> m_joinedStarts; // where each other file joined byte after byte begins (FindJoinedFiles)
    CZMJoinedFiles m_joinedFiles;       // their readers, where there are such files
    bool m_indexMisleads = false; // an MP4's 'sidx' points where no box begins
    CZMFragmentResume m_fragmentResume; // a fragmented MP4's end, and its reading after a seek
    int64_t m_startTime = 0;
    int64_t m_pictureEnd = AV_NOPTS_VALUE; // see PictureSpan (µs, the container's times)
    uint64_t m_leadBytes = 0;     // see FindUnreadableLead
    uint64_t m_readableBytes = 0; // the bytes after them
    int64_t m_leadTime = 0;       // the hole they make, µs
    int32_t m_program = -1;
    bool m_settleLater = false; // see NewSettlingLater
    // The walk an open left running, with what that open read before it.
    std::unique_ptr<CZMTsOpenWalk> m_pendingWalk;
    bool m_walkStood = true; // what settling it answered
    std::vector<ZMFragmentSpan> m_openSpans;
    int64_t m_openFallbackDuration = AV_NOPTS_VALUE;
    int32_t m_index[3] = {-1, -1, -1};
    int32_t m_soundOrdinal = -1; // the chosen sound among the sound streams (-1: none)
    ZMStreamParams m_params[3];
    std::string m_programName;
};
