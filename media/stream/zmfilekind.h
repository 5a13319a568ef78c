#pragma once
// What a path may name before a file stream opens it. Opening a named pipe
// waits for its other end and reading a terminal waits for a key, so every
// file opened by name is looked at first and refused at once unless:
// - reading (mode other than 1): it is a regular file;
// - writing (mode 1): it names nothing yet, a regular file, or a character
//   device (/dev/null, /dev/full take or refuse bytes at once).
// Folders, pipes, sockets and disks are refused either way.

#include <cstdint>
#include <sys/stat.h>

bool ZMFileKindAllowed(const struct stat& st, uint32_t mode);

// The path's kind as above, from stat; a missing path passes for writing.
bool ZMPathKindAllowed(const char* path, uint32_t mode);

// Opens a path of an allowed kind without waiting on it: looked at before
// the open, opened non-blocking, looked at again on the descriptor (the
// path may have changed in between), then made blocking. Reading opens
// O_RDONLY, writing O_RDWR | O_CREAT | O_TRUNC. The descriptor is
// close-on-exec; -1 on any refusal.
int ZMOpenFileOfAllowedKind(const char* path, uint32_t mode);
