/*
 * Computes bytes from a seed and an offset by hashing the index of the 8-byte word they fall in,
 * so a slice needs nothing that comes before it. Single bytes and whole blocks come from the same
 * word function, lowest byte first, which makes them agree at any alignment. The file checks
 * regenerate the expected bytes and compare them with what was read.
 */
#include "byte_pattern.h"

#include <fstream>
#include <vector>

namespace testsupport {
namespace {

// splitmix64's finaliser: a bijection on 64-bit words, so the words of one
// stream never repeat and the stream has no period.
std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t word(std::uint64_t seed, std::uint64_t index) {
  return mix(index + seed * 0x9e3779b97f4a7c15ULL);
}

}  // namespace

std::uint8_t patternByte(std::uint64_t seed, std::uint64_t offset) {
  // Offset 10 is byte 2 of word 1, so that word is shifted right by 16 and cut to its low byte.
  return static_cast<std::uint8_t>(word(seed, offset / 8) >> (8 * (offset % 8)));
}

void fillPattern(std::uint64_t seed, std::uint64_t offset, char* out, std::size_t length) {
  std::size_t i = 0;
  // Single bytes up to a multiple of 8 let the next loop write whole words; from offset 5 that
  // takes three.
  while (i < length && (offset + i) % 8 != 0) {
    out[i] = static_cast<char>(patternByte(seed, offset + i));
    ++i;
  }
  for (; i + 8 <= length; i += 8) {
    const std::uint64_t w = word(seed, (offset + i) / 8);
    for (int b = 0; b < 8; ++b) out[i + b] = static_cast<char>(w >> (8 * b));
  }
  for (; i < length; ++i) out[i] = static_cast<char>(patternByte(seed, offset + i));
}

std::string patternBytes(std::uint64_t seed, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  fillPattern(seed, offset, bytes.data(), length);
  return bytes;
}

std::int64_t firstPatternMismatch(const std::string& path, std::uint64_t seed,
                                  std::uint64_t patternOffset) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return -2;
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> got(kBlock), expected(kBlock);
  std::uint64_t position = 0;
  // A short last block also sets the fail bit, so the byte count, not the stream state, decides
  // what is compared.
  while (file) {
    file.read(got.data(), kBlock);
    const auto n = static_cast<std::size_t>(file.gcount());
    if (n == 0) break;
    fillPattern(seed, patternOffset + position, expected.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      if (got[i] != expected[i]) return static_cast<std::int64_t>(position + i);
    }
    position += n;
  }
  if (file.bad()) return -2;
  return -1;
}

bool fileMatchesPattern(const std::string& path, std::uint64_t seed, std::uint64_t size,
                        std::string* why) {
  // Opening at the end makes the position the file size, so a wrong length is reported before
  // contents are read.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    if (why) *why = "cannot open " + path;
    return false;
  }
  const auto actual = static_cast<std::uint64_t>(file.tellg());
  if (actual != size) {
    if (why) *why = "size " + std::to_string(actual) + ", expected " + std::to_string(size);
    return false;
  }
  const std::int64_t bad = firstPatternMismatch(path, seed, 0);
  if (bad == -1) return true;
  if (why) *why = bad == -2 ? "cannot read " + path : "first differing byte at " + std::to_string(bad);
  return false;
}

}  // namespace testsupport
