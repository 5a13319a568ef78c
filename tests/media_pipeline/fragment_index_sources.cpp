// Sources of line_sources.h: fragmented MP4 pieces joined with cat whose
// first segment index is read as the whole file's, with offsets that miss.
#include "line_sources.h"

#include "pipeline_support.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <functional>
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
// one entry each, the last reaching the file's end. `entries` gives, for the
// file as it will be (the index grows by 12 bytes an entry beyond its one),
// the byte each entry begins at; false where the file has no such index or
// the entries do not fit one.
bool IndexEveryPiece(QByteArray* b,
                     const std::function<std::vector<qint64>(const std::vector<TopBox>&, qint64 grown)>& entries)
{
    const std::vector<TopBox> boxes = TopBoxes(*b);
    const auto sidx = std::find_if(boxes.begin(), boxes.end(), [](const TopBox& box) { return box.type == "sidx"; });
    // version 1: 8 header, 4 version and flags, 4 track, 4 time scale,
    // 8 earliest time, 8 first offset, 2 reserved, 2 count, 12 per entry.
    if (sidx == boxes.end() || sidx->size != 52 || b->at(sidx->pos + 8) != 1)
        return false;
    const std::vector<qint64> firstGuess = entries(boxes, 0);
    if (firstGuess.size() < 3)
        return false;
    const qint64 grown = 12 * qint64(firstGuess.size() - 1);
    const std::vector<qint64> at = entries(boxes, grown);
    const qint64 indexEnd = sidx->pos + 52 + grown;
    const qint64 end = b->size() + grown;
    if (at.front() < indexEnd)
        return false;
    const char* from = b->constData() + sidx->pos;
    const quint32 duration = qFromBigEndian<quint32>(from + 44);
    QByteArray index = b->mid(sidx->pos, 28);
    char word[8];
    qToBigEndian<quint64>(quint64(at.front() - indexEnd), word);
    index.append(word, 8);
    qToBigEndian<quint16>(0, word);
    qToBigEndian<quint16>(quint16(at.size()), word + 2);
    index.append(word, 4);
    for (size_t i = 0; i < at.size(); ++i) {
        const qint64 next = i + 1 < at.size() ? at[i + 1] : end;
        for (const quint32 v : {quint32(next - at[i]), duration, quint32(0x80000000)}) {
            qToBigEndian<quint32>(v, word);
            index.append(word, 4);
        }
    }
    qToBigEndian<quint32>(quint32(index.size()), word);
    index.replace(0, 4, word, 4);
    b->replace(sidx->pos, sidx->size, index);
    return b->size() == end;
}

// Each piece by its 'mdat' alone: the sizes add up to the whole file, so the
// index is taken as complete, and every offset after the first falls inside
// a piece's media data.
std::vector<qint64> EachByItsData(const std::vector<TopBox>& boxes, qint64 grown)
{
    std::vector<qint64> at;
    const auto sidx = std::find_if(boxes.begin(), boxes.end(), [](const TopBox& box) { return box.type == "sidx"; });
    qint64 pos = sidx->pos + 52 + grown;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].type == "moof" && i + 1 < boxes.size() && boxes[i + 1].type == "mdat") {
            at.push_back(pos);
            pos += boxes[i + 1].size;
        }
    }
    return at;
}

// Each piece from its 'mdat' on to the next piece's: every offset is where a
// box begins, but the media data's, after the fragment header that
// describes it.
std::vector<qint64> EachFromItsData(const std::vector<TopBox>& boxes, qint64 grown)
{
    std::vector<qint64> at;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].type == "mdat" && i > 0 && boxes[i - 1].type == "moof")
            at.push_back(boxes[i].pos + grown);
    }
    return at;
}

// The joined pieces with the first index rewritten by `entries`, made once.
QString Reindexed(bool sound, const QString& name,
                  std::vector<qint64> (*entries)(const std::vector<TopBox>&, qint64 grown))
{
    const QString from = JoinedFmp4Segments(sound);
    const QString path = pipetest::ScratchPath(name + (sound ? "_sound.mp4" : ".mp4"));
    if (from.isEmpty())
        return {};
    if (QFileInfo::exists(path))
        return path;
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    if (!IndexEveryPiece(&bytes, entries))
        return {};
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

QString JoinedFmp4MisIndexed(bool sound)
{
    return Reindexed(sound, "line_hls_fmp4_misindexed", &EachByItsData);
}

QString JoinedFmp4IndexedByData(bool sound)
{
    return Reindexed(sound, "line_hls_fmp4_indexed_by_data", &EachFromItsData);
}

} // namespace linesources
