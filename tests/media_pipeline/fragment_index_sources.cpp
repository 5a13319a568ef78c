// A source of line_sources.h: fragmented MP4 pieces joined with cat whose
// first segment index is read as the whole file's, with offsets that miss.
#include "line_sources.h"

#include "pipeline_support.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <vector>

namespace linesources {

namespace {

struct TopBox {
    int pos;
    int size;
    QByteArray type;
};

std::vector<TopBox> TopBoxes(const QByteArray& b)
{
    std::vector<TopBox> boxes;
    for (int pos = 0; pos + 8 <= b.size();) {
        const int size = int(qFromBigEndian<quint32>(b.constData() + pos));
        if (size < 8 || size > b.size() - pos)
            return {};
        boxes.push_back({pos, size, b.mid(pos + 4, 4)});
        pos += size;
    }
    return boxes;
}

// The first piece's video 'sidx' (version 1) rewritten to list every piece,
// each by its 'mdat' alone, the last reaching the file's end: the sizes add
// up to the whole file, so the index is taken as complete, and every offset
// after the first falls inside a piece's media data.
bool IndexEveryPieceByItsData(QByteArray* b)
{
    const std::vector<TopBox> boxes = TopBoxes(*b);
    const TopBox* sidx = nullptr;
    std::vector<quint32> data;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!sidx && boxes[i].type == "sidx")
            sidx = &boxes[i];
        if (boxes[i].type == "moof" && i + 1 < boxes.size() && boxes[i + 1].type == "mdat")
            data.push_back(quint32(boxes[i + 1].size));
    }
    // version 1: 8 header, 4 version and flags, 4 track, 4 time scale,
    // 8 earliest time, 8 first offset, 2 reserved, 2 count, 12 per entry.
    if (!sidx || data.size() < 3 || sidx->size != 52 || b->at(sidx->pos + 8) != 1)
        return false;
    const char* at = b->constData() + sidx->pos;
    const quint32 duration = qFromBigEndian<quint32>(at + 44);
    const quint64 firstOffset = qFromBigEndian<quint64>(at + 28);
    QByteArray index = b->mid(sidx->pos, 36);
    char word[4];
    qToBigEndian<quint16>(0, word);
    qToBigEndian<quint16>(quint16(data.size()), word + 2);
    index.append(word, 4);
    const qint64 end = b->size() + 12 * qint64(data.size() - 1);
    qint64 reach = sidx->pos + 36 + 4 + 12 * qint64(data.size()) + qint64(firstOffset);
    for (size_t i = 0; i < data.size(); ++i) {
        const quint32 size = i + 1 < data.size() ? data[i] : quint32(end - reach);
        reach += size;
        for (const quint32 v : {size, duration, quint32(0x80000000)}) {
            qToBigEndian<quint32>(v, word);
            index.append(word, 4);
        }
    }
    qToBigEndian<quint32>(quint32(index.size()), word);
    index.replace(0, 4, word, 4);
    b->replace(sidx->pos, sidx->size, index);
    return reach == b->size();
}

} // namespace

QString JoinedFmp4MisIndexed(bool sound)
{
    const QString from = JoinedFmp4Segments(sound);
    const QString path = pipetest::ScratchPath(sound ? "line_hls_fmp4_misindexed_sound.mp4" : "line_hls_fmp4_misindexed.mp4");
    if (from.isEmpty())
        return {};
    if (QFileInfo::exists(path))
        return path;
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    if (!IndexEveryPieceByItsData(&bytes))
        return {};
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace linesources
