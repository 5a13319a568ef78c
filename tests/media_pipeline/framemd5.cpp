#include "framemd5.h"

#include "ffprobe_json.h"

#include <QStringList>

namespace pipetest {

std::vector<FrameSum> FrameMd5(const QString& path, const QString& pixFmt, bool singleThread)
{
    QStringList args{"-nostdin", "-hide_banner", "-loglevel", "error"};
    if (singleThread)
        args << "-threads" << "1";
    args << "-i" << path << "-map" << "0:v:0";
    if (!pixFmt.isEmpty())
        args << "-pix_fmt" << pixFmt;
    // Every decoded picture with the file's own time: no duplication or
    // dropping, and no shift of the first picture to 0.
    args << "-copyts" << "-fps_mode" << "passthrough" << "-f" << "framemd5" << "-";
    QByteArray out;
    std::vector<FrameSum> sums;
    if (testsupport::runProgram("ffmpeg", args, &out) != 0)
        return sums;
    double num = 1, den = 1;
    for (const QByteArray& raw : out.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("#tb 0:")) {
            const QList<QByteArray> tb = line.mid(6).trimmed().split('/');
            if (tb.size() == 2) {
                num = tb[0].toDouble();
                den = tb[1].toDouble();
            }
            continue;
        }
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // stream, dts, pts, duration, size, hash
        const QList<QByteArray> f = line.split(',');
        if (f.size() < 6)
            continue;
        sums.push_back({f[2].trimmed().toDouble() * num / den, f[5].trimmed().toStdString()});
    }
    return sums;
}

}  // namespace pipetest
