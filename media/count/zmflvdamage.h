#pragma once
// Bytes of an FLV file that are no tag: a damaged stretch inside, which
// libavformat's reader passes over by searching for the next tag, so a
// count through that reader never sees what the stretch held. The tag chain
// (each header gives its data's length, and the size written behind the tag
// must be its own) tells where it breaks and where it goes on, and the tags'
// times on either side how many pictures and how much sound lay between.

#include <atomic>

struct ZMInputHolding;
class IZMStream;

// Walks the tag chain of `input` from its start and adds each stretch it
// breaks over to `holding` (unreadable bytes, and the pictures and sound
// they held). Nothing is added for a file that is no FLV, or whose last tag
// is cut off by its end (an input cut short is told apart). False where it
// was stopped or the stream failed; `holding` is then as it was.
bool ZMCountFlvDamage(IZMStream* input, const std::atomic<bool>& stop, ZMInputHolding* holding);
