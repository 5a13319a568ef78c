#include "font/zmfontfile.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

bool ZMIsFontFile(const char* path)
{
    struct stat st {};
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    const bool ok = FT_New_Face(library, path, 0, &face) == 0;
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}
