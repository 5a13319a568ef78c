#pragma once
// Sources whose time line is hard to get right (joined pieces that start at
// different times, joined FLV files, pauses amid pictures of many bytes, still
// periods in a VFR file, stamps that are unusual or wrong), made by ffmpeg with the picture clock drawn into every picture, so
// a test reads each picture's content time from the picture itself. In every
// kind the content time is the time playing through shows the picture at: a
// join carries on where the piece before ended, a long pause is closed up,
// a picture stamped far ahead of both neighbours is shown between them.
//
// One table for every test that holds play, seek, step, split, conversion and
// length to one line; a new kind is one maker and one row.
#include <QString>

#include <cstdint>
#include <vector>

namespace linesources {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// With sound, a source has a tone burst (1 kHz) of kBeepLength at every
// multiple of kBeepEvery of content time, silence between: each burst's
// start says the content time of the sound there.
constexpr int64_t kBeepEvery = 500000;
constexpr int64_t kBeepLength = 30000;

struct Split {
    int64_t start = 0;  // µs on the line
    int64_t length = 0;
};

struct SourceKind {
    const char* name;
    // The source, without sound or with the tone bursts.
    QString (*make)(bool sound);
    // Line times (µs) of every picture playing through shows, in order; each
    // picture's clock reads its time.
    std::vector<int64_t> (*pictures)();
    // Line times sought (parked and playing) and split at.
    std::vector<int64_t> seeks;
    Split split;
    int64_t frame; // the source's picture period (µs)
    // The clocks of those pictures where they do not read their line times
    // (a source whose own stamps lose its content times); empty otherwise.
    std::vector<int> (*clocks)() = nullptr;
    // The line's length (µs) where it is not the last picture's end (that
    // picture lasting as long as the one before it); 0 otherwise.
    int64_t length = 0;
    // Content times (µs on the line) the sound leaves out, the hole held as
    // silence; none where its length is 0.
    Split silent = {};
    // Its sound cannot be left out: make(false) has it too.
    bool keepsSound = false;
    // The content time of the sound at the line's start, where the source
    // is cut from a longer one: the bursts before it are cut away.
    int64_t soundFrom = 0;
};

// Two TS pieces of 2 s joined byte after byte: the first starts its times at
// 1.4 s (ffmpeg's default), the second at 0, before the first's start.
QString JoinedDifferentStarts(bool sound);
std::vector<int64_t> JoinedDifferentStartsPictures();
// Three TS pieces of 2 s joined byte after byte, each starting its times at
// 1.4 s, with the same stream ids: H.264, then MPEG-2, then H.264.
QString CodecChange(bool sound);
std::vector<int64_t> CodecChangePictures();
// A TS of 4 s at 25 fps whose pictures from 2 s on come 10.4 s late: a leap
// playback closes up, a little over the limit.
QString MissedPause(bool sound);
std::vector<int64_t> MissedPausePictures();
// A TS of 10 s at 25 fps whose pictures from 5 s on come 10.2 s late, the
// second around the pause full of noise: its bytes hold little time, so a
// reader that guessed times from byte positions would see less than a leap.
QString HiddenPause(bool sound);
std::vector<int64_t> HiddenPausePictures();
// A TS of 120 s at 5 fps whose pictures from 55 s on come 11 s late, the
// ten seconds around the pause full of noise: against the whole file's
// length the bytes that hold the pause look steady.
QString PauseInDenseStretch(bool sound);
std::vector<int64_t> PauseInDenseStretchPictures();
// A TS (or, with container "flv", "mpeg", "ogg" or "ogg-vp8", an FLV, an
// MPEG program stream or an Ogg of Theora or VP8; "flv-unchained": the FLV
// with a wrong size behind its first tag, which no walk over the tags
// follows, though libavformat reads it whole) of 300 s at 2 fps without sound
// whose pictures from 142 s on come 11 s late, amid 2 s of noise, with calm
// pictures of few bytes on either side: samples at byte positions across
// the file see no leap there, so only a reading of every picture's time
// finds it.
QString PauseInShortBurst(const char* container = "mpegts");
std::vector<int64_t> PauseInShortBurstPictures();
// An MP4 at 60 fps whose pictures stop for 3 s after the first second (the
// last one stays on screen), then go on for another second.
QString StillPeriods(bool sound);
std::vector<int64_t> StillPeriodsPictures();

// Two FLV files of 2 s joined byte after byte, each starting its times at 0;
// with `keepHeader` the second keeps its own FLV header, as `cat` leaves it.
QString JoinedFlvWithHeader(bool sound);
QString JoinedFlvWithoutHeader(bool sound);
std::vector<int64_t> JoinedFlvPictures();
// An H.264 MP4 of 4 s at 25 fps with B pictures whose video time scale is
// 1/1533330064: FFmpeg's reader refuses its composition offsets, so every
// packet carries its decoding time, and the edit list then drops the first
// two pictures in decoding order (those of 0 s and 0.16 s), as ffmpeg does.
// The 98 others take the packets' times in rising order from 0: the
// content times are lost, each picture is shown up to 0.08 s early. The
// length is the stream's own, 4 s.
QString FineTimeScale(bool sound);
std::vector<int64_t> FineTimeScalePictures();
std::vector<int> FineTimeScaleClocks();
// An MP4 of 100 pictures at 25 fps in which the picture of 2.08 s is stamped
// 1 s late, on the stamp of the picture of 3.08 s: playing through shows it
// between its neighbours, at its own content time.
QString LateStamp(bool sound);
std::vector<int64_t> LateStampPictures();
// Three TS pieces of 1.92 s joined byte after byte, each starting its times
// at 1.4 s: the middle one has pictures and no sound (with sound, the others
// have both).
QString SoundDropsOut(bool sound);
std::vector<int64_t> SoundDropsOutPictures();
// The same with a first piece without sound: the sound begins in the
// second (with sound, the later pieces have both).
QString SoundStartsLater(bool sound);
// Three such pieces, the middle one without sound, the third with its
// pictures on the packet id the first's sound has and its sound on the one
// the first's pictures have (without sound: its pictures moved alone).
QString MovedPids(bool sound);
// Two: one without sound, then one with its streams moved as there.
QString MovedPidsAfterSilence(bool sound);
std::vector<int64_t> MovedPidsAfterSilencePictures();
// The same with a middle piece of sound and no pictures: the picture of
// 1.88 s stays on screen for 1.96 s. Every piece has sound, with or without
// asking (a file whose sound begins only after its first piece is read as
// one without sound), so the line starts with the sound, a little before
// the first picture: the pictures' line times lie that much after their
// content times.
QString PicturesDropOut(bool sound);
std::vector<int64_t> PicturesDropOutPictures();
std::vector<int> PicturesDropOutClocks();
// HLS-like segments joined byte after byte, each with its own stream times:
// 2 s of 388x300 at 15 fps and 2.002 s of 864x480 at 29.97 fps both starting
// at 1.4 s, then 2.002 s more of the latter starting at 59857 s.
QString HlsSegments(bool sound);
std::vector<int64_t> HlsSegmentsPictures();

// Twenty FLV files of 0.8 s joined byte after byte as `cat` leaves them,
// each starting its times at 0. With sound each piece's AAC runs on past its
// pictures by the encoder's delay and its last frame's padding, so the next
// piece's sound begins before the piece before has ended.
QString TwentyFlvPieces(bool sound);
std::vector<int64_t> TwentyFlvPiecesPictures();

// Twenty TS files of 0.8 s joined byte after byte, each starting its times
// at 1.4 s (ffmpeg's default) with the same stream ids. Not a kind of the
// line table: for the sound's distance to the pictures at every join.
QString TwentyTsPieces(bool sound);
// A plain TS of 4 s at 25 fps, its sound in AAC. Not a kind of the line
// table: for the sound's distance to the pictures in every output.
QString PlainClip(bool sound);
// Two TS pieces of 2 s at 25 fps joined byte after byte, their times
// running on: 320x180, then 240x240, each showing a round white disc (its
// radius a third of the picture's height, centred 4 rows below the
// middle) on grey. Not a kind of the line table either.
QString ShapeChange(bool sound);
// Fifty TS files of 1 s, each encoded on its own, joined byte after byte;
// each piece's times carry on from where the one before ends, and each
// piece's AAC begins with its encoder's delay, a frame before its pictures,
// and ends padded to a whole frame: the sound of each piece overlaps the
// next one's by some 24 ms. Not a kind of the line table either.
QString FiftyPiecesRunningOn(bool sound);
// Three TS files of 2 s joined byte after byte, each starting its times at
// 1.4 s with the same stream ids: H.264, then HEVC, then H.264. Not a kind
// of the line table either.
QString HevcBetweenH264(bool sound);
// The same with H.264 throughout and the sound in another codec in the
// middle piece: AAC, then MP2 at 44.1 kHz, then AAC again, on the same ids.
QString Mp2BetweenAac(bool sound);
// H.264 and AAC, then MPEG-2 and AAC, then H.264 and MP2, on the same ids:
// the pictures change codec in one piece, the sound in another.
QString Mpeg2ThenMp2(bool sound);
// The same as Mp2BetweenAac with the middle piece's program moved: its pictures on the
// packet id the first piece's sound has, its sound (AC-3, in stereo where
// the others are mono) on the one the first's pictures have.
QString MovedAc3BetweenAac(bool sound);

// Two TS pieces of 2 s at 25 fps joined byte after byte, the second's times
// starting at its first's last picture's: the join overlaps by one picture,
// whose piece is laid after it.
QString JoinedOverlappingByAPicture(bool sound);
std::vector<int64_t> JoinedOverlappingByAPicturePictures();
// A TS of 8 s at 25 fps whose sound stops from 2.25 s to 6.25 s (its times
// leap over the hole) while its pictures go on.
QString SoundHole(bool sound);
std::vector<int64_t> SoundHolePictures();

const std::vector<SourceKind>& Kinds();

// The picture a seek or split to line time t starts with, as its index in
// `pictures`: the first at or after t, unless that comes more than a picture
// period `frame` later (a still period): then the one on screen at t.
size_t ShownFor(const std::vector<int64_t>& pictures, int64_t t, int64_t frame);
// How many pictures begin before line time t.
size_t Before(const std::vector<int64_t>& pictures, int64_t t);
// A picture's clock (hundredths of a second) for its line time.
int ClockOf(int64_t lineTime);
// The clocks of every picture a kind's playing through shows, in order.
std::vector<int> PictureClocks(const SourceKind& kind);
// The length of a kind's line (µs).
int64_t LineLength(const SourceKind& kind);
// Where each tone burst of a file's sound begins (s, on the file's times):
// the first loud sample after a tenth of a second of silence. A hole in the
// sound's times is played as silence, as a player plays it.
std::vector<double> BurstStarts(const QString& path);
// The same where the caller knows where the file's sound begins (s, on the
// file's times), as BurstStarts finds it from the sound stream's start, else
// the file's.
std::vector<double> BurstStarts(const QString& path, double soundStart);
// The same in mono 16-bit samples at `rate` (s from the first sample).
std::vector<double> BurstStartsIn(const std::vector<int16_t>& samples, int rate);
// A file's first sound stream decoded as ffmpeg plays it (holes as
// silence), mono 16-bit at `rate`.
std::vector<int16_t> DecodedSound(const QString& path, int rate);
// The content times (µs) of the bursts a kind's sound has on its line: one
// every kBeepEvery from kind.soundFrom on, but where the sound leaves out
// (kind.silent).
std::vector<int64_t> ExpectedBursts(const SourceKind& kind);

}  // namespace linesources

namespace linesources {

// An MP4 cut by stream copy 0.455 s into 4 s of 25 fps whose key pictures
// lie every second: its edit list starts between the first two key pictures,
// so the pictures before the edit are decoded but never shown. ffmpeg shows
// the 88 pictures from the one of 0.48 s on, from 0 s.
QString EditBetweenKeys(bool sound);
// The same in HEVC, whose decoder gives out no picture before the key
// picture it starts at: here that key picture is not shown.
QString HevcEditBetweenKeys(bool sound);
// The same with the first picture's key mark taken from the sample table:
// no picture before the edit is known as a key picture.
QString EditWithoutKeyBefore(bool sound);
QString HevcEditWithoutKeyBefore(bool sound);
// The HEVC cut with an empty edit of 0.5 s before each track's edit: the
// same pictures, 0.5 s later on the file's times.
QString HevcEditShiftedForward(bool sound);
// The edit's length: from 0.455 s to the end of the 4 s.
constexpr int64_t kEditLength = 3545000;
// The content time of the sound at the edit's start.
constexpr int64_t kEditStart = 455000;
// An HLS stream of 3 s at 25 fps in fragmented MP4 pieces of 0.75 s (init,
// then each piece's 'moof' and 'mdat'), joined with cat as a download of
// such a stream is saved.
QString JoinedFmp4Segments(bool sound);
std::vector<int64_t> JoinedFmp4SegmentsPictures();
// The same pieces, the first piece's segment index ('sidx') listing every
// piece by its media data alone, its sizes adding up to the whole file's:
// libavformat takes it as the file's index and seeks to offsets where no
// fragment begins; `ffmpeg -ss 0.8` shows no picture.
QString JoinedFmp4MisIndexed(bool sound);
// The same pieces, that index listing every piece from its 'mdat' on to the
// next piece's: each offset is where a box begins, so nothing looks amiss at
// opening, but libavformat lands after a fragment's header and reads on over
// the next one; after a seek its reading leaves out fragments.
QString JoinedFmp4IndexedByData(bool sound);
std::vector<int64_t> EditBetweenKeysPictures();
std::vector<int> EditBetweenKeysClocks();
// Three fragmented MP4 files (`-movflags frag_keyframe+empty_moov`) of 1.2,
// 1.6 and 1.2 s at 25 fps, each with its own 'ftyp' and movie box and its
// times starting at 0, joined with cat as several recordings are saved into
// one file: 100 pictures on the line. libavformat reads the later files'
// fragments with the first's tracks (their data offsets count from their own
// file's start): `ffmpeg` shows 30 pictures and decodes noise.
QString JoinedMp4Files(bool sound);
// The same with the middle file's pictures twice as wide and high.
QString JoinedMp4FilesOfOtherSizes(bool sound);
// The same content without sound in other forms: with B pictures (each
// file's pictures then start 0.08 s into its own times), and as plain MP4
// files whose index comes last (ffmpeg's default), where libavformat reads
// the first file alone.
QString JoinedMp4FilesWithBPictures();
// JoinedMp4Files with the middle file's movie box made unreadable (its type
// overwritten): the first and last files' 30 pictures each are readable.
QString JoinedMp4FilesMiddleUnreadable(bool sound);
QString JoinedPlainMp4Files();
// The segments of JoinedFmp4Segments(false), each after its own copy of the
// init segment, as a download that saves each segment with its init: their
// times run on across the joins.
QString HlsSegmentsEachWithItsInit();
// The segments of JoinedFmp4Segments(true) (B pictures, sound), each after
// a copy of their init; where `initsOfTheirOwn`, each copy differs from the
// others by one letter of its picture track's handler name, which tells
// nothing of the tracks' times: a reader must open each file to lay it,
// where the same init's files are laid from their boxes.
QString HlsSoundSegmentsEachWithAnInit(bool initsOfTheirOwn);
std::vector<int64_t> JoinedMp4FilesPictures();
// Three fragmented MP4 files of 2 s each at 25 fps, joined with cat, of
// which only the middle one has sound (where `sound`); and the reverse, the
// first and last with sound, the middle one without. The stream that the
// first file lacks comes from a later file's movie box alone.
QString JoinedMp4SoundOnlyInTheMiddle(bool sound);
QString JoinedMp4SoundAroundASilentFile(bool sound);
// Two such files with sound, the first with one sound track (the 1 kHz
// bursts), the second with two: the same bursts, and bursts of
// kSecondTrackHz at the same times.
QString JoinedMp4SecondSoundTrackOnlyInTheSecond();
constexpr double kSecondTrackHz = 3000;
// Two such files without sound, of which only the second has subtitles (one
// cue from 0.5 to 1 s of its own times).
QString JoinedMp4SubtitlesOnlyInTheSecond();
// The pictures of the three: 150 at 25 a second from 0.
std::vector<int64_t> ThreeMp4FilesOfTwoSecondsPictures();

// Ogg files joined with cat, each a chain of its own whose times start at
// 0, one after the other in content time.
struct OggSound {
    const char* codec = nullptr; // ffmpeg's encoder; null: no sound
    int rate = 0, channels = 0;
};
struct OggJoinedFile {
    double seconds;
    int scale; // Theora pictures at this times kWidth x kHeight; 0: none
    OggSound sound;
};
QString JoinedOggFiles(const QString& stem, const std::vector<OggJoinedFile>& files);
// Two files of 2 s, Theora (and Vorbis 48 kHz mono where `sound`):
// libavformat's reader reads the first alone (a chain of several streams
// after another it does not read). The same with the second file's
// pictures twice as wide and high, which after one stream libavformat
// would read with the first file's headers.
QString JoinedOggFiles(bool sound);
QString JoinedOggFilesOfOtherSizes(bool sound);
// Two files of 2 s joined with cat in other containers: Matroska (H.264
// and AAC; libavformat's reader ends at the first Segment), WebM (VP8 and
// Opus), AVI (MPEG-4 and MP3; libavformat's reader reads on, its length the
// first file's).
QString JoinedMatroskaFiles(bool sound);
QString JoinedWebmFiles(bool sound);
QString JoinedAviFiles(bool sound);
// Two Theora files of 2 s joined with cat, 160x90 then 120x120, with a
// round disc drawn into their pictures (as ShapeChange's).
QString JoinedOggShapeChange();
// Their pictures: 100 at 25 a second from 0.
std::vector<int64_t> TwoFilesOfTwoSecondsPictures();

}  // namespace linesources
