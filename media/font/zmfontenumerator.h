#pragma once
// Font enumerator over fontconfig: one record per installed font file that
// has a PostScript name; bold and italic are read from the name's ending.

#include "font/izmfontenumerator.h"

#include <string>
#include <vector>

// One installed font as the system lists it.
struct ZMFontListing {
    std::string file;
    std::string postscriptName;
    std::string family;
};

// The installed fonts, in fontconfig's order.
std::vector<ZMFontListing> ZMListInstalledFonts();

class CZMFontEnumerator : public CZMObject<IZMFontEnumerator> {
public:
    // Made and opened at once; the object is returned whatever Open found.
    static CZMFontEnumerator* NewInstance();

    uint32_t Open();
    // Fills the table from a given listing (what Open does with the system's).
    uint32_t OpenListing(const std::vector<ZMFontListing>& fonts);
    uint32_t Close();

    uint32_t GetFontCount() override;
    const char* GetFontName(uint32_t i) override;
    const char* GetFontFamilyName(uint32_t i) override;
    const char* GetFontFileName(uint32_t i) override;
    uint32_t IsBold(uint32_t i) override;
    uint32_t IsItalic(uint32_t i) override;
    const char* GetBestFontFileByFontName(const char* name, uint32_t bold, uint32_t italic) override;
    const char* GetBestFontFileByFamilyName(const char* family, uint32_t bold,
                                            uint32_t italic) override;

protected:
    ~CZMFontEnumerator() override;

private:
    struct Record {
        std::string name;
        std::string family;  // empty when the system gave none
        std::string file;
        uint32_t bold = 0;
        uint32_t italic = 0;
    };
    const Record* At(uint32_t i) const { return i < m_fonts.size() ? &m_fonts[i] : nullptr; }

    std::vector<Record> m_fonts;
};
