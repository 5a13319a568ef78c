/*
 * Strips the character-table selector and control codes from a DVB name without converting its
 * encoding. The first byte picks the rule: one-byte tables share a filter for single control
 * bytes, while two-byte text is searched for control pairs.
 */
#include "zmdvbtext.h"

namespace {
bool IsC1(unsigned char c)
{
    return c >= 0x80 && c <= 0x9F;
}

std::string WithoutC1(const std::string& text, size_t from)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = from; i < text.size(); ++i) {
        if (!IsC1(static_cast<unsigned char>(text[i])))
            out.push_back(text[i]);
    }
    return out;
}
} // namespace

std::string ZMCleanDvbName(const std::string& name)
{
    if (name.empty())
        return name;
    const unsigned char selector = static_cast<unsigned char>(name[0]);
    if (selector >= 0x20)
        return name;
    if (selector >= 0x01 && selector <= 0x05)
        return WithoutC1(name, 1);
    // A name that ends within the three selector bytes has no text, so it becomes empty.
    if (selector == 0x10)
        return name.size() > 3 ? WithoutC1(name, 3) : std::string();
    if (selector == 0x11) {
        std::string out;
        out.reserve(name.size());
        for (size_t i = 1; i < name.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            // Both bytes of a pair are skipped; a final 0xE0 with nothing after it is kept.
            if (c == 0xE0 && i + 1 < name.size() && IsC1(static_cast<unsigned char>(name[i + 1]))) {
                ++i;
                continue;
            }
            out.push_back(name[i]);
        }
        return out;
    }
    return name.substr(1);
}
