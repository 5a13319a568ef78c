#pragma once
// Which tracks of an MP4 hold encrypted samples (a protected sample entry,
// 'encv' or 'enca', as CENC writes it). Without the key a decoder makes
// noise of such samples; libavformat hands them out as they are, and marks
// them only where the fragments carry a complete sample encryption index.

#include <cstdint>
#include <vector>

class IZMStream;

// The track ids (AVStream::id in libavformat's MP4 reader) whose sample
// entries are protected, from the file's movie box; empty where there is
// none or it cannot be read. The position of `input` is left anywhere.
std::vector<int> ZMEncryptedMp4Tracks(IZMStream* input);
