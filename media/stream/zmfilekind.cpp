/*
 * Checks a path's kind with stat, opens it, then checks the opened descriptor by the same rule, so
 * both looks agree on what is allowed.
 */
#include "zmfilekind.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool ZMFileKindAllowed(const struct stat& st, uint32_t mode)
{
    if (S_ISREG(st.st_mode))
        return true;
    return mode == 1 && S_ISCHR(st.st_mode);
}

bool ZMPathKindAllowed(const char* path, uint32_t mode)
{
    if (!path || !*path)
        return false;
    struct stat st {};
    if (::stat(path, &st) == 0)
        return ZMFileKindAllowed(st, mode);
    // Nothing there yet: an output may be made; other errors show at open.
    return mode == 1 && errno == ENOENT;
}

int ZMOpenFileOfAllowedKind(const char* path, uint32_t mode)
{
    if (!ZMPathKindAllowed(path, mode))
        return -1;
    // O_NOCTTY keeps a terminal swapped in after the first look from becoming the controlling one.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do {
        fd = mode == 1 ? ::open(path, O_RDWR | O_CREAT | O_TRUNC | flags, 0666) : ::open(path, O_RDONLY | flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {};
    const int status = ::fcntl(fd, F_GETFL);
    // Only O_NONBLOCK is cleared from the flags read above; a failure in any of these steps closes
    // fd.
    if (::fstat(fd, &st) != 0 || !ZMFileKindAllowed(st, mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
