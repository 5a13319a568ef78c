#pragma once
// Holes in the sound: stretches of the line the sound leaves out while the
// pictures go on (a gap in a file's sound times, a piece without sound).
// A container that times each sound packet keeps such a hole as it is; one
// that places its sound by the count of samples (AVI, SWF, WAV and the bare
// sound streams) would close it up and play all the later sound early. The
// sound into such an output has each hole written as silence: the first
// audio filter pads every gap in the times it is given (and lets go of sound
// that overlaps sound already given), so that its output runs on without a
// gap from where it starts.

#include <cstdint>

struct AVOutputFormat;
class IZMAudioEncoder;
class IZMAudioFilter;

// Whether an output in `format` plays its sound at the times it is given:
// false where a gap in those times would be closed up.
bool ZMOutputKeepsSoundHoles(const AVOutputFormat* format);

// How long (µs) the sound of `encoder` decodes late in an output in
// `format` that places its sound by count and has no way to mark the
// encoder's delay (AVI, SWF). 0 elsewhere.
int64_t ZMUnmarkedSoundDelay(const AVOutputFormat* format, IZMAudioEncoder* encoder);
// Whether an output in `format` starts its sound where its first picture's
// tick starts, whatever their times (AVI, SWF): both play from their first
// packet, the pictures on ticks of one rate, the sound by its count.
bool ZMSoundStartsWithFirstTick(const AVOutputFormat* format);

// From now on `filter` (the first of a sound chain) writes every hole in the
// sound it is given as silence. 0 without a filter.
uint32_t ZMWriteSoundHolesAsSilence(IZMAudioFilter* filter);
