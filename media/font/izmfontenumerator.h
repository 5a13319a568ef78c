#pragma once
// The installed fonts, and the best font file for a name with wanted styles.
// Returned strings belong to the enumerator.

#include "base/zmbase.h"

class IZMFontEnumerator : public IZMBase {
public:
    virtual uint32_t GetFontCount() = 0;
    virtual const char* GetFontName(uint32_t i) = 0;       // PostScript name
    virtual const char* GetFontFamilyName(uint32_t i) = 0;
    virtual const char* GetFontFileName(uint32_t i) = 0;
    virtual uint32_t IsBold(uint32_t i) = 0;
    virtual uint32_t IsItalic(uint32_t i) = 0;
    virtual const char* GetBestFontFileByFontName(const char* name, uint32_t bold, uint32_t italic) = 0;
    virtual const char* GetBestFontFileByFamilyName(const char* family, uint32_t bold,
                                                    uint32_t italic) = 0;
};
