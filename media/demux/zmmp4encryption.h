#pragma once
// Which tracks of an MP4 hold encrypted samples (a protected sample entry,
// 'encv' or 'enca', as CENC writes it). Without the key a decoder makes
// noise of such samples; libavformat hands them out as they are, and marks
// them only where the fragments carry a complete sample encryption index.

#include <cstdint>
#include <vector>

struct ZMMp4Walk;

// The track ids (AVStream::id in libavformat's MP4 reader) whose sample
// entries are protected, from the movie box of the file's walk; empty where
// there is none or it could not be read.
std::vector<int> ZMEncryptedMp4Tracks(const ZMMp4Walk& walk);
