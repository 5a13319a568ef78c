/*
 * Decides whether a path holds a usable font by having FreeType open its first face through a
 * callback that reads an already opened descriptor. Library, face and descriptor live for one
 * call, and no state is kept between calls.
 */
#include "font/zmfontfile.h"

#include "stream/zmfilekind.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// FreeType reads the descriptor we opened, so the file checked is the file read.
unsigned long ReadDescriptor(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    if (count == 0) // a seek: FreeType wants 0 for success
        return offset <= stream->size ? 0 : 1;
    unsigned long done = 0;
    while (done < count) {
        // pread takes its own position, so a partial read or a signal simply continues at offset +
        // done.
        const ssize_t n = ::pread(static_cast<int>(stream->descriptor.value), buffer + done, count - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or an error stops here, and FreeType sees a count below what it asked for.
        if (n <= 0)
            break;
        done += static_cast<unsigned long>(n);
    }
    return done;
}

} // namespace

bool ZMIsFontFile(const char* path)
{
    const int fd = ZMOpenFileOfAllowedKind(path, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = false;
    FT_Library library = nullptr;
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && FT_Init_FreeType(&library) == 0) {
        FT_StreamRec stream {};
        stream.descriptor.value = fd;
        stream.size = static_cast<unsigned long>(st.st_size);
        stream.read = ReadDescriptor;
        FT_Open_Args args {};
        args.flags = FT_OPEN_STREAM;
        args.stream = &stream;
        FT_Face face = nullptr;
        ok = FT_Open_Face(library, &args, 0, &face) == 0;
        // The face belongs to the library, so it goes first.
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    ::close(fd);
    return ok;
}
