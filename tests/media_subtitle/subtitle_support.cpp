/*
 * Fixtures for the overlay tests: files in one temporary folder per process, child programs run
 * under a time limit, engine objects opened over files, and frames filled with a single colour.
 * Every scratch path is built from the same folder object, and the font configuration and its
 * cache are kept there too. A failed run, open or frame allocation comes back as false, an empty
 * string or a null reference instead of a test assertion, so the caller has to check for it.
 */
#include "subtitle_support.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace subtest {

namespace {
QTemporaryDir& Folder()
{
    // Made on the first call and held until the process exits normally, when its destructor
    // removes the folder with everything in it.
    static QTemporaryDir dir;
    return dir;
}
} // namespace

std::string Scratch(const std::string& name)
{
    return (Folder().path() + "/" + QString::fromStdString(name)).toStdString();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path)
{
    // A missing file reads as an empty string, just like an empty one; callers use that to find
    // out whether a file still has to be made.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CZMRef<IZMStream> OpenFile(const std::string& path)
{
    return CZMRef<IZMStream>(CZMBase::NewFile(path.c_str(), 0));
}

CZMRef<IZMDemuxer> OpenSubtitleFile(const std::string& path)
{
    CZMRef<IZMStream> file = OpenFile(path);
    if (!file)
        return {};
    return CZMRef<IZMDemuxer>(CZMBase::NewSubtitleDemuxer(file.get()));
}

bool RunFfmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-y", "-loglevel", "error"} + args);
    // The limit is in milliseconds, so two minutes. The wait also fails when the program could not
    // be started.
    if (!p.waitForFinished(120000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::string RunProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput().toStdString();
}

void PinFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const std::string conf = Scratch("fonts.conf");
    WriteBytes(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                     "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                     "<cachedir>" + Scratch("fontcache") + "</cachedir></fontconfig>\n");
    // The last argument replaces a value already in the environment.
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}

ZMFramePtr MakeFrame(AVPixelFormat format, int width, int height, const uint8_t fill[4], int64_t time)
{
    ZMFramePtr f = ZMMakeFrame();
    f->format = format;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d->flags & AV_PIX_FMT_FLAG_PLANAR) {
        for (int p = 0; p < 4 && f->data[p]; ++p) {
            // Chroma rows round up: a 4:2:0 frame 17 rows high has 9 of them. Luma and alpha keep
            // the full height.
            const int h = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
            for (int y = 0; y < h; ++y)
                std::memset(f->data[p] + y * f->linesize[p], fill[p], static_cast<size_t>(f->linesize[p]));
        }
    } else {
        const int bpp = (av_get_bits_per_pixel(d) + 7) / 8;
        // Whole rows first: packed 4:2:2 of odd width has a half pair past width x bpp.
        for (int y = 0; y < height; ++y)
            std::memset(f->data[0] + y * f->linesize[0], 0, static_cast<size_t>(f->linesize[0]));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(f->data[0] + y * f->linesize[0] + x * bpp, fill, static_cast<size_t>(bpp));
    }
    f->pts = f->best_effort_timestamp = time;
    return f;
}

} // namespace subtest
