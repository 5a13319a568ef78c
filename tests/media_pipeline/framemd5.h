#pragma once
// Decoded pictures of a file as ffmpeg's framemd5 muxer sees them: the time
// of each picture and the checksum of its bytes.
#include <QString>

#include <string>
#include <vector>

namespace pipetest {

struct FrameSum {
    double seconds; // presentation time
    std::string md5;
};

// The pictures of the first video stream, in decoding output order; empty
// when ffmpeg failed. pixFmt: convert first (empty: as decoded).
// singleThread: ffmpeg decodes on one thread (else at its default).
std::vector<FrameSum> FrameMd5(const QString& path, const QString& pixFmt = QString(), bool singleThread = false);

}  // namespace pipetest
