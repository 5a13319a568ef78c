/*
 * Reads the installed fonts from fontconfig, keeps a record of each one that has a file and a
 * PostScript name, and answers lookups from that list. Bold and italic are judged by the ending of
 * the PostScript name alone, and the two best-match lookups score the records against the wanted
 * styles. Returned strings point into the records, so Open, OpenListing and Close make them
 * invalid.
 */
#include "font/zmfontenumerator.h"

#include <fontconfig/fontconfig.h>
#include <string.h>
#include <strings.h>

#include <memory>

namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    // The size test must come first, as a suffix longer than the text would put the compared
    // pointer before its start.
    const size_t n = strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

struct FcPatternFree { void operator()(FcPattern* p) const { FcPatternDestroy(p); } };
struct FcObjectSetFree { void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); } };
struct FcFontSetFree { void operator()(FcFontSet* s) const { FcFontSetDestroy(s); } };

// Takes the first value only, though a font may list several family names. The string belongs to
// the pattern and is destroyed with the font set, so it is copied. A missing value gives an empty
// string.
std::string PatternString(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char*>(value);
}

const char* OrUnknown(const std::string& s) { return s.empty() ? "[unknown]" : s.c_str(); }

}  // namespace

std::vector<ZMFontListing> ZMListInstalledFonts()
{
    std::vector<ZMFontListing> fonts;
    // A fontconfig failure looks like a system without fonts: the list comes back empty.
    if (!FcInit())
        return fonts;
    // A pattern without properties matches every font; the object set names the properties to
    // fetch.
    std::unique_ptr<FcPattern, FcPatternFree> pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, FcObjectSetFree> objects(
        FcObjectSetBuild(FC_FILE, FC_POSTSCRIPT_NAME, FC_FAMILY, nullptr));
    if (!pattern || !objects)
        return fonts;
    std::unique_ptr<FcFontSet, FcFontSetFree> set(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!set)
        return fonts;
    fonts.reserve(static_cast<size_t>(set->nfont));
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        fonts.push_back({PatternString(font, FC_FILE), PatternString(font, FC_POSTSCRIPT_NAME),
                         PatternString(font, FC_FAMILY)});
    }
    return fonts;
}

CZMFontEnumerator* CZMFontEnumerator::NewInstance()
{
    auto* enumerator = new (std::nothrow) CZMFontEnumerator();
    if (enumerator)
        enumerator->Open();
    return enumerator;
}

CZMFontEnumerator::~CZMFontEnumerator() { Close(); }

uint32_t CZMFontEnumerator::Open() { return OpenListing(ZMListInstalledFonts()); }

uint32_t CZMFontEnumerator::OpenListing(const std::vector<ZMFontListing>& fonts)
{
    Close();
    m_fonts.reserve(fonts.size());
    for (const ZMFontListing& font : fonts) {
        // A font without a file or a PostScript name cannot be chosen by name.
        if (font.file.empty() || font.postscriptName.empty())
            continue;
        Record record;
        record.name = font.postscriptName;
        record.family = font.family;
        record.file = font.file;
        // The hyphen belongs to the ending, so Foo-BoldItalic does not match -Italic and needs
        // this test of its own, while FooBold or Foo-BoldMT sets neither flag.
        if (record.name.size() >= 11 &&
            (EndsWithNoCase(record.name, "-BoldItalic") || EndsWithNoCase(record.name, "-ItalicBold"))) {
            record.bold = record.italic = 1;
        } else if (record.name.size() >= 5 && EndsWithNoCase(record.name, "-Bold")) {
            record.bold = 1;
        } else if (record.name.size() >= 7 && EndsWithNoCase(record.name, "-Italic")) {
            record.italic = 1;
        }
        m_fonts.push_back(std::move(record));
    }
    CZMBase::DebugLog("Total Fonts: %d\r\n", static_cast<int>(m_fonts.size()));
    for (const Record& r : m_fonts)
        CZMBase::DebugLog("%s,%s,%s,%d,%d\r\n", OrUnknown(r.family), OrUnknown(r.name),
                          OrUnknown(r.file), static_cast<int>(r.bold), static_cast<int>(r.italic));
    return 1;
}

uint32_t CZMFontEnumerator::Close()
{
    m_fonts.clear();
    m_fonts.shrink_to_fit();
    return 1;
}

uint32_t CZMFontEnumerator::GetFontCount() { return static_cast<uint32_t>(m_fonts.size()); }

const char* CZMFontEnumerator::GetFontName(uint32_t i)
{
    const Record* r = At(i);
    return r ? r->name.c_str() : nullptr;
}

const char* CZMFontEnumerator::GetFontFamilyName(uint32_t i)
{
    const Record* r = At(i);
    return r && !r->family.empty() ? r->family.c_str() : nullptr;
}

const char* CZMFontEnumerator::GetFontFileName(uint32_t i)
{
    const Record* r = At(i);
    return r ? r->file.c_str() : nullptr;
}

uint32_t CZMFontEnumerator::IsBold(uint32_t i)
{
    const Record* r = At(i);
    // 0 can mean a font that is not bold or an index without a record.
    return r ? r->bold : 0;
}

uint32_t CZMFontEnumerator::IsItalic(uint32_t i)
{
    const Record* r = At(i);
    return r ? r->italic : 0;
}

const char* CZMFontEnumerator::GetBestFontFileByFontName(const char* name, uint32_t bold,
                                                         uint32_t italic)
{
    if (!name || m_fonts.empty())
        return nullptr;
    const size_t n = strlen(name);
    const Record* best = nullptr;
    int bestScore = -1;
    for (const Record& r : m_fonts) {
        // Only a prefix test: Foo lets Foobar through as well, which the hyphen check below then
        // rejects.
        if (r.name.size() < n || strncasecmp(r.name.c_str(), name, n) != 0)
            continue;
        // Italic outweighs bold: with both wanted, Foo-Italic scores 2 and Foo-Bold 1. The flags
        // are compared for equality, so a wanted style must be passed as 1 and not just as
        // nonzero.
        int score = (r.bold == bold ? 1 : 0) + (r.italic == italic ? 2 : 0);
        if (r.name.size() == n)
            score += 10;  // the name itself beats its style variants
        else if (r.name[n] != '-')
            continue;
        // Strictly greater, so the first font listed wins a tie. Starting from -1 lets even a
        // score of 0 be chosen.
        if (score > bestScore) {
            best = &r;
            bestScore = score;
        }
        // 10 + 1 + 2 is the highest score, so no later font can beat it.
        if (score == 13)
            break;
    }
    return best ? best->file.c_str() : nullptr;
}

const char* CZMFontEnumerator::GetBestFontFileByFamilyName(const char* family, uint32_t bold,
                                                           uint32_t italic)
{
    if (!family || m_fonts.empty())
        return nullptr;
    const Record* best = nullptr;
    int bestScore = -1;
    for (const Record& r : m_fonts) {
        if (r.family.empty() || strcasecmp(r.family.c_str(), family) != 0)
            continue;
        // With bold alone wanted, the bold face scores 3, the regular one 2 and bold italic 1. A
        // family without the wanted style still yields its closest file.
        const int score = (r.bold == bold ? 1 : 0) + (r.italic == italic ? 2 : 0);
        if (score > bestScore) {
            best = &r;
            bestScore = score;
        }
        if (score == 3)
            break;
    }
    return best ? best->file.c_str() : nullptr;
}
