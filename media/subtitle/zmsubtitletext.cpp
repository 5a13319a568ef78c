/*
 * Converts subtitle bytes to UTF-8 text. ZMSubtitleTextToUtf8 picks the route: a byte-order mark
 * decides first, then a strict UTF-8 check, then a GBK conversion through iconv, and last the
 * bytes unchanged. The order matters because many UTF-8 sequences are also valid GBK and would
 * turn into wrong characters if GBK were tried first.
 */
#include "subtitle/zmsubtitletext.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace {

// Writes one code point in one to four bytes without checking it, so callers must replace
// surrogates beforehand. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

struct IconvClose {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// GBK to UTF-8 with glibc iconv; false when the input is not all GBK.
bool GbkToUtf8(const uint8_t* data, size_t size, std::string& out)
{
    iconv_t raw = iconv_open("UTF-8", "GBK");
    if (raw == reinterpret_cast<iconv_t>(-1))
        return false;
    // The handle is wrapped only after the test, since iconv_open reports failure as -1, which the
    // smart pointer would not treat as empty.
    std::unique_ptr<void, IconvClose> cd(raw);
    out.assign(size * 2 + 16, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    size_t inLeft = size;
    size_t done = 0;
    while (inLeft > 0) {
        char* dst = &out[done];
        size_t outLeft = out.size() - done;
        const size_t r = iconv(raw, &in, &inLeft, &dst, &outLeft);
        done = out.size() - outLeft;
        if (r != static_cast<size_t>(-1))
            break;
        // On E2BIG iconv has already moved the input pointer past what it converted, so the next
        // turn carries on with a larger buffer. The output pointer is taken anew each turn because
        // resize may move the string. Other errors, such as a character cut off at the end, reject
        // the whole input.
        if (errno != E2BIG)
            return false;
        out.resize(out.size() * 2);
    }
    out.resize(done);
    return true;
}

} // namespace

bool ZMIsValidUtf8(const uint8_t* s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // C0 and C1 could only begin overlong two-byte forms, which is why the check after
        // decoding needs no case for length 2.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // E0 80 80 decodes to 0 and is refused as overlong; ED A0 80 decodes to D800, a surrogate.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string ZMUtf16ToUtf8(const uint8_t* data, size_t size, bool bigEndian)
{
    std::string out;
    out.reserve(size / 2 * 3);
    const size_t units = size / 2;
    auto unit = [&](size_t k) -> uint32_t {
        const uint8_t a = data[2 * k], b = data[2 * k + 1];
        return bigEndian ? (uint32_t(a) << 8) | b : (uint32_t(b) << 8) | a;
    };
    for (size_t k = 0; k < units; ++k) {
        uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // At the end of the data, 0 stands in for the missing unit and fails the range test,
            // so the high surrogate counts as lone.
            const uint32_t low = k + 1 < units ? unit(k + 1) : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 10000 + F400 + 200 = 1F600 in hexadecimal.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
            u = 0xFFFD;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string ZMSubtitleTextToUtf8(const uint8_t* data, size_t size)
{
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return std::string(reinterpret_cast<const char*>(data) + 3, size - 3);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        return ZMUtf16ToUtf8(data + 2, size - 2, false);
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        return ZMUtf16ToUtf8(data + 2, size - 2, true);
    if (ZMIsValidUtf8(data, size))
        return std::string(reinterpret_cast<const char*>(data), size);
    std::string converted;
    if (GbkToUtf8(data, size, converted))
        return converted;
    return std::string(reinterpret_cast<const char*>(data), size);
}
