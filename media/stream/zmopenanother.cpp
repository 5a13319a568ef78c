/*
 * Reopens a reader's file through its descriptor: fd 7 becomes the path /proc/self/fd/7 for make.
 */
#include "zmopenanother.h"

#include <string>

IZMStream* ZMOpenAnother(int fd, uint32_t mode, IZMStream* (*make)(const char* path, uint32_t mode))
{
    if (mode == 1 || fd < 0)
        return nullptr;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return make(self.c_str(), 0);
}
