#pragma once
// A deterministic, non-periodic byte stream of any length, computed from
// (seed, offset) alone. The test server serves it without holding it in
// memory, and tests compute the expected bytes of any slice to compare a
// downloaded file against it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// The byte at `offset` of the stream for `seed`.
std::uint8_t patternByte(std::uint64_t seed, std::uint64_t offset);

// Writes `length` bytes of the stream, starting at `offset`, to `out`.
void fillPattern(std::uint64_t seed, std::uint64_t offset, char* out, std::size_t length);

// `length` bytes of the stream starting at `offset`.
std::string patternBytes(std::uint64_t seed, std::uint64_t offset, std::size_t length);

// Offset (within the file) of the first byte of the file at `path` that
// differs from the stream read from `patternOffset` on; -1 when every byte of
// the file matches, -2 when the file cannot be read. Reads in blocks, so it
// is cheap for files of hundreds of MiB.
std::int64_t firstPatternMismatch(const std::string& path, std::uint64_t seed,
                                  std::uint64_t patternOffset = 0);

// True when the file holds exactly the first `size` bytes of the stream.
// On false, `why` (if given) says what differs (size or first bad offset).
bool fileMatchesPattern(const std::string& path, std::uint64_t seed, std::uint64_t size,
                        std::string* why = nullptr);

}  // namespace testsupport
