#pragma once
// Video files whose pictures carry caption user data placed by the test:
// FFmpeg writes captions only one message a picture and in A/53 form, so
// the pictures of a file it made are rewritten here with the messages a
// test asks for.

#include <cstdint>
#include <string>
#include <vector>

namespace subtest {

// The user data blocks of each picture, in the order the pictures are
// shown: blocks[k] rides on the picture shown k-th, each block a message
// of its own (H.264: an SEI unit each; MPEG-2 and MPEG-4 part 2: a user
// data start code each).
using PictureUserData = std::vector<std::vector<std::string>>;

// Copies the video stream of `in` (H.264, MPEG-2 or MPEG-4 part 2, as
// FFmpeg wrote it) into `out` in the container `format`, with the blocks
// added and every time kept; with a lead (microseconds) the presentation
// times run that far ahead of the decoding times, as some encoders stamp
// streams without B pictures. False when the file cannot be made.
bool WriteWithUserData(const std::string& in, const std::string& out, const char* format,
                       const PictureUserData& blocks, int64_t presentationLead = 0);

// A/53 user data ("GA94", type 3) with one triplet per pair: field 0 or 1
// and the two caption bytes as sent (parity included).
struct FieldPair {
    int field;
    unsigned char a, b;
};
std::string Ga94UserData(const std::vector<FieldPair>& pairs);

} // namespace subtest
