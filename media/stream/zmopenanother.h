#pragma once
// A second reader of a file stream's bytes, for both file classes.
#include "base/izmstream.h"

#include <cstdint>

// The file the reading descriptor fd has open, opened again by make(path,
// mode 0) through /proc/self/fd: the same bytes even when the path has
// since been renamed or replaced. Null for a writer (mode 1) or no
// descriptor.
IZMStream* ZMOpenAnother(int fd, uint32_t mode, IZMStream* (*make)(const char* path, uint32_t mode));
