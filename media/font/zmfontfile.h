#pragma once
// Whether a path names a font file text can be drawn with: a regular,
// non-empty file that FreeType opens as a face. Folders, devices and pipes
// are refused before anything is opened (stream/zmfilekind.h), so none can
// block or read forever.

bool ZMIsFontFile(const char* path);
