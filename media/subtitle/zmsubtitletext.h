#pragma once
// Turns the bytes of a subtitle file into UTF-8 text: by its byte-order mark
// (UTF-8, UTF-16LE, UTF-16BE); without a mark, text that is valid UTF-8
// stays as it is and anything else is read as GBK (when GBK cannot take it
// either, the bytes are kept as they are).

#include <cstdint>
#include <string>

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool ZMIsValidUtf8(const uint8_t* data, size_t size);

// UTF-16 units (after the mark) to UTF-8. A surrogate pair becomes one
// four-byte sequence; a lone surrogate becomes U+FFFD; an odd last byte is
// dropped.
std::string ZMUtf16ToUtf8(const uint8_t* data, size_t size, bool bigEndian);

// The whole conversion by the file's first bytes.
std::string ZMSubtitleTextToUtf8(const uint8_t* data, size_t size);
