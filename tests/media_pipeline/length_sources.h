#pragma once
// Files whose length a reader may get wrong, made by ffmpeg with small
// byte edits where ffmpeg cannot write the case. Empty where making failed.
#include <QString>

namespace pipetest {

// A fragmented MP4 of 1.08 s of pictures and sound whose movie, track and
// media headers give an unknown length (all ones) and which has no
// fragment index at its end; `made` gets the file before the edits.
QString FragmentsOfUnknownLength(QString* made = nullptr);
// A TS of 0.48 s of pictures and sound whose private data stream has a
// packet 0.73 s before the first picture (as a SCTE-35 or timed ID3 stream
// of a broadcast may).
QString DataStreamFirst();
// 2 s of pictures after an empty edit of `seconds`.
QString AfterEmptyEdit(int seconds);
// A TS of 3 pictures and 4 MP2 frames.
QString ShortTs();

// Seconds from the first picture's or sound's packet to the end of the last,
// as ffprobe reads them one by one; `picture` (may be null) gets the first
// picture's time from there.
double PacketSpan(const QString& path, double* picture = nullptr);

}  // namespace pipetest
