#include "zmjoinedfiles.h"

#include "base/izmstream.h"
#include "base/zmpacketcodec.h"
#include "demux/zmdemuxer.h"
#include "demux/zmstreamwindow.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>

namespace {

constexpr int64_t kNoTime = AV_NOPTS_VALUE;

std::vector<uint8_t> HeadersOf(const ZMStreamParams* params)
{
    if (!params || !params->codecpar || !params->codecpar->extradata || params->codecpar->extradata_size <= 0)
        return {};
    const uint8_t* data = params->codecpar->extradata;
    return std::vector<uint8_t>(data, data + params->codecpar->extradata_size);
}

// Whether a piece's stream needs telling to the whole file's decoder: in
// another codec, or with other global headers (picture size, sample rate).
bool Differs(const ZMStreamParams* own, const ZMStreamParams* file)
{
    return own && file && (own->CodecId() != file->CodecId() || HeadersOf(own) != HeadersOf(file));
}

std::shared_ptr<const ZMStreamParams> CopyOf(const ZMStreamParams* params)
{
    return params ? std::make_shared<const ZMStreamParams>(*params) : nullptr;
}

using FreshCopies = std::map<const ZMStreamParams*, std::shared_ptr<const ZMStreamParams>>;

// `params` marked to start their decoder afresh: one copy of each (the
// pieces of one movie box share their streams).
std::shared_ptr<const ZMStreamParams> FreshOf(const std::shared_ptr<const ZMStreamParams>& params,
                                              FreshCopies* made)
{
    if (!params)
        return nullptr;
    std::shared_ptr<const ZMStreamParams>& fresh = (*made)[params.get()];
    if (!fresh) {
        auto copy = std::make_shared<ZMStreamParams>(*params);
        copy->startsAfresh = true;
        fresh = std::move(copy);
    }
    return fresh;
}

// A stream as a piece lists it; `ordinal`: its place among the file's
// streams, its id where the container gives none.
ZMPieceStream Listed(const ZMStreamParams& params, int ordinal)
{
    ZMPieceStream s;
    s.id = params.containerId >= 0 ? params.containerId : ordinal;
    s.kind = params.Type();
    const AVCodecParameters* p = params.codecpar.get();
    if (!p)
        return s;
    s.params.codec = int(p->codec_id);
    s.params.width = p->width;
    s.params.height = p->height;
    if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0) {
        s.params.aspectNum = p->sample_aspect_ratio.num;
        s.params.aspectDen = p->sample_aspect_ratio.den;
    }
    s.params.sampleRate = p->sample_rate;
    s.params.channels = p->ch_layout.nb_channels;
    return s;
}

} // namespace

CZMJoinedFiles::~CZMJoinedFiles() = default;

void CZMJoinedFiles::Clear()
{
    m_reader.reset();
    m_pieces.clear();
    m_files.clear();
    m_input = nullptr;
    m_length = 0;
    m_current = 0;
    m_ended = kWhole;
    m_notRead = 0;
    m_laterVideo.reset();
    m_laterSubtl.reset();
    m_laterSounds.clear();
    m_readerSound = kUntuned;
    m_soundEnd = kNoTime;
    m_soundBegun = false;
}

bool CZMJoinedFiles::LayByReader(IZMStream* input, uint64_t from, uint64_t to,
                                 const std::vector<ZMMp4Walk::Piece>* boxes, size_t k, ZMPieceTimes* times,
                                 Streams* streams, std::vector<Model>* models, CZMRef<IZMDemuxer>* first)
{
    CZMRef<CZMStreamWindow> window(new (std::nothrow) CZMStreamWindow(input, from, to));
    CZMRef<CZMDemuxer> reader(window ? ZMNewOpened<CZMDemuxer>(window.get()) : nullptr);
    if (!reader)
        return false;
    *times = ZMPieceTimes{};
    times->duration = static_cast<int64_t>(std::min<uint64_t>(reader->GetDuration(), INT64_MAX / 4));
    const bool told = reader->PictureSpan(&times->shows, &times->picturesTo);
    times->pictures = told || reader->ReadPictureSpan(&times->shows, &times->picturesTo);
    *streams = Streams{};
    streams->video = CopyOf(reader->GetVideoCodec());
    streams->subtl = CopyOf(reader->GetSubtlCodec());
    const uint32_t sounds = reader->GetAudioCount();
    for (uint32_t n = 0; n < sounds; ++n) {
        reader->SetAudioIndex(n);
        streams->sounds.push_back(CopyOf(reader->GetAudioCodec()));
    }
    if (sounds > 0)
        reader->SetAudioIndex(0);
    // Its boxes give its times as its reader found them: the pieces with
    // the same movie box are laid from theirs.
    Model model;
    model.boxes = k;
    model.starts = reader->TrackStarts();
    model.streams = *streams;
    ZMPieceTimes boxed;
    if (boxes && !(*boxes)[k].movie.empty() && ZMPieceTimesOf(model.starts, (*boxes)[k].spans, &boxed) &&
        boxed.duration == times->duration && boxed.pictures == times->pictures &&
        (!boxed.pictures || (boxed.shows == times->shows && boxed.picturesTo == times->picturesTo)))
        models->push_back(std::move(model));
    // A reader that read on for where its pictures end is not kept: the
    // file is read by one opened afresh.
    if (first && told)
        first->reset(reader.detach());
    return true;
}

bool CZMJoinedFiles::LayByModel(const std::vector<ZMMp4Walk::Piece>& joined, size_t k,
                                const std::vector<Model>& models, ZMPieceTimes* times, Streams* streams)
{
    for (const Model& model : models) {
        std::vector<ZMTrackStart> starts;
        if (ZMTwinTrackStarts(model.starts, joined[model.boxes], joined[k], &starts) &&
            ZMPieceTimesOf(starts, joined[k].spans, times)) {
            *streams = model.streams;
            return true;
        }
    }
    return false;
}

bool CZMJoinedFiles::Open(IZMStream* input, const std::vector<uint64_t>& starts,
                          const std::vector<ZMMp4Walk::Piece>* boxes, const ZMStreamParams* video,
                          const std::vector<const ZMStreamParams*>& sounds, const ZMStreamParams* subtl)
{
    Clear();
    const uint64_t length = input ? input->GetLength() : 0;
    if (starts.size() < 2 || starts.front() != 0 || length == 0 || input->CanSeek() != 1 ||
        (boxes && boxes->size() != starts.size()))
        return false;
    // The files that begin in order inside the input, and where each ends.
    std::vector<size_t> taken{0};
    for (size_t k = 1; k < starts.size(); ++k)
        if (starts[k] > starts[taken.back()] && starts[k] < length)
            taken.push_back(k);
    if (taken.size() < 2)
        return false;
    const uint64_t resume = input->GetPos();
    int64_t picturesEnd = kNoTime; // where the pictures laid so far end on the line
    int64_t end = 0;               // where everything laid so far ends
    std::vector<const ZMStreamParams*> fileSounds = sounds;
    bool videoDiffers = false;
    std::vector<bool> soundDiffers;
    std::vector<Model> models;
    FreshCopies fresh;
    unsigned fromBoxes = 0;
    // The first piece's reader, opened here, reads it first: it is not
    // opened twice (but where it read on to find its pictures' end). The
    // later pieces' are not kept (each holds what its opening read, some
    // hundreds of kilobytes): each is opened when the reading reaches it,
    // and laid here from its boxes where they tell it.
    CZMRef<IZMDemuxer> first;
    for (size_t t = 0; t < taken.size(); ++t) {
        const size_t k = taken[t];
        Piece piece;
        piece.from = starts[k];
        piece.to = t + 1 < taken.size() ? starts[taken[t + 1]] : length;
        ZMPieceTimes times;
        Streams streams;
        const bool byModel = boxes && LayByModel(*boxes, k, models, &times, &streams);
        fromBoxes += byModel ? 1 : 0;
        if (!byModel && !LayByReader(input, piece.from, piece.to, boxes, k, &times, &streams, &models,
                                     t == 0 ? &first : nullptr)) {
            CZMBase::DebugLog("demuxer: the file joined at byte %llu does not open: not read\r\n",
                              static_cast<unsigned long long>(piece.from));
            if (t == 0)
                break;
            // Kept in its place, to be told lost where the reading passes it.
            piece.readable = false;
            piece.place = end;
            ListFile(piece, Streams{});
            m_pieces.push_back(std::move(piece));
            continue;
        }
        piece.duration = times.duration;
        piece.shows = times.shows;
        // Its pictures carry on where the pictures before end; without
        // pictures in it or in the piece before, it begins where that ends.
        piece.place = times.pictures && picturesEnd != kNoTime ? std::max<int64_t>(picturesEnd - piece.shows, 0) : end;
        if (!m_pieces.empty())
            piece.place = std::max(piece.place, m_pieces.back().place);
        picturesEnd = times.pictures ? piece.place + times.picturesTo : kNoTime;
        if (!times.pictures)
            piece.shows = 0;
        end = std::max(end, piece.place + piece.duration);
        piece.videoCodec = streams.video;
        piece.soundCodecs = streams.sounds;
        if (!m_pieces.empty())
            for (const auto& sound : streams.sounds)
                piece.freshSounds.push_back(FreshOf(sound, &fresh));
        // A kind the whole file has none of (the first file has no sound,
        // a later one has), or a sound stream past its own: the first piece
        // that has it names it, and the pieces after are told against it.
        if (!video && streams.video) {
            m_laterVideo = streams.video;
            video = m_laterVideo.get();
        }
        for (size_t n = fileSounds.size(); n < streams.sounds.size(); ++n) {
            m_laterSounds.push_back(streams.sounds[n]);
            fileSounds.push_back(m_laterSounds.back().get());
        }
        if (!subtl && streams.subtl) {
            m_laterSubtl = streams.subtl;
            subtl = m_laterSubtl.get();
        }
        videoDiffers = videoDiffers || Differs(streams.video.get(), video);
        soundDiffers.resize(fileSounds.size(), false);
        for (size_t n = 0; n < streams.sounds.size(); ++n)
            soundDiffers[n] = soundDiffers[n] || Differs(streams.sounds[n].get(), fileSounds[n]);
        ListFile(piece, streams);
        m_pieces.push_back(std::move(piece));
    }
    // Where some piece's stream differs, every piece's packets carry their
    // own parameters, so the decoder changes back at the next piece too.
    for (Piece& piece : m_pieces) {
        if (!videoDiffers)
            piece.videoCodec.reset();
        for (size_t n = 0; n < piece.soundCodecs.size(); ++n)
            if (n >= soundDiffers.size() || !soundDiffers[n])
                piece.soundCodecs[n].reset();
    }
    input->Seek(resume);
    if (m_pieces.size() < 2) {
        Clear();
        return false;
    }
    m_input = input;
    m_length = end;
    CZMBase::DebugLog("demuxer: %u files joined (%u laid from their boxes), %lld us laid end to end\r\n",
                      static_cast<unsigned>(m_pieces.size()), fromBoxes, static_cast<long long>(m_length));
    m_current = 0;
    m_reader = std::move(first);
    m_readerSound = kUntuned;
    m_readerAtStart = true;
    if (!m_reader && !Enter(0)) {
        Clear();
        return false;
    }
    return true;
}

void CZMJoinedFiles::ListFile(const Piece& piece, const Streams& streams)
{
    ZMPiece file;
    file.from = static_cast<int64_t>(piece.from);
    file.to = static_cast<int64_t>(piece.to);
    file.reading = ZMPiece::Reading::kOwnStreams;
    int ordinal = 0;
    if (streams.video)
        file.streams.push_back(Listed(*streams.video, ordinal++));
    for (const auto& sound : streams.sounds)
        if (sound)
            file.streams.push_back(Listed(*sound, ordinal++));
    if (streams.subtl)
        file.streams.push_back(Listed(*streams.subtl, ordinal++));
    file.place.lineStart = piece.place + piece.shows;
    file.place.sourceStart = piece.shows;
    file.place.offset = piece.place;
    file.place.pos = file.from;
    file.beginsPlace = true;
    m_files.push_back(std::move(file));
}

bool CZMJoinedFiles::Enter(size_t k)
{
    m_reader.reset();
    m_readerSound = kUntuned;
    m_readerAtStart = true;
    m_soundBegun = false;
    m_current = k;
    const Piece& piece = m_pieces[k];
    CZMRef<CZMStreamWindow> window(new (std::nothrow) CZMStreamWindow(m_input, piece.from, piece.to));
    if (window)
        m_reader.reset(CZMBase::NewDemuxer(window.get()));
    return static_cast<bool>(m_reader);
}

void CZMJoinedFiles::TuneSound()
{
    if (!m_reader || m_readerSound == m_soundOrdinal)
        return;
    const bool has = m_soundOrdinal >= 0 && static_cast<uint32_t>(m_soundOrdinal) < m_reader->GetAudioCount();
    // A piece without the chosen sound hands out none: its place is silence.
    m_reader->SetAudioIndex(has ? static_cast<uint32_t>(m_soundOrdinal) : static_cast<uint32_t>(-1));
    m_readerSound = m_soundOrdinal;
}

bool CZMJoinedFiles::EnterNext(bool pictures)
{
    for (size_t k = m_current + 1; k < m_pieces.size(); ++k) {
        if (m_pieces[k].readable && Enter(k))
            return true;
        if (m_pieces[k].readable)
            CZMBase::DebugLog("demuxer: the file joined at byte %llu does not open again: not read\r\n",
                              static_cast<unsigned long long>(m_pieces[k].from));
        // Its pictures cannot be counted: the piece is told lost.
        if (pictures)
            ++m_notRead;
        m_current = k;
    }
    return false;
}

bool CZMJoinedFiles::Seek(int64_t us)
{
    if (m_pieces.empty())
        return false;
    size_t k = 0;
    for (size_t i = 1; i < m_pieces.size(); ++i)
        if (m_pieces[i].readable && m_pieces[i].place + m_pieces[i].shows <= us)
            k = i;
    m_ended = kWhole;
    m_notRead = 0;
    m_soundEnd = kNoTime; // nothing handed out yet
    // At or before a piece's first picture it is read from its first byte,
    // by a reader that has read nothing yet: a seek in it would pass over
    // the sound before its first key picture.
    if (us <= m_pieces[k].place + m_pieces[k].shows) {
        if (k == m_current && m_reader && m_readerAtStart)
            return true;
        return Enter(k);
    }
    if ((k != m_current || !m_reader) && !Enter(k))
        return false;
    m_readerAtStart = false;
    m_soundBegun = true; // inside the file
    return m_reader->Seek(static_cast<uint64_t>(std::max<int64_t>(us - m_pieces[k].place, 0))) == 1;
}

uint64_t CZMJoinedFiles::NotRead() const
{
    return m_notRead + (m_reader ? m_reader->PicturesNotRead() : 0);
}

bool CZMJoinedFiles::Place(AVPacket* pkt, int video, int sound, int subtl)
{
    const Piece& piece = m_pieces[m_current];
    if (m_reader->IsVideoPacket(pkt) && video >= 0) {
        pkt->stream_index = video;
        if (piece.videoCodec && !ZMAttachPacketCodec(pkt, piece.videoCodec))
            return false;
    } else if (m_reader->IsAudioPacket(pkt) && sound >= 0) {
        pkt->stream_index = sound;
        const size_t n = static_cast<size_t>(std::max(m_soundOrdinal, 0));
        std::shared_ptr<const ZMStreamParams> carried = n < piece.soundCodecs.size() ? piece.soundCodecs[n] : nullptr;
        // A file whose sound does not run on from the sound handed out
        // before it (its priming overlaps that sound, or a file without
        // sound lies between) was encoded apart: its sound is decoded
        // afresh. Segments of one recording run on.
        const int64_t at = pkt->pts != kNoTime ? pkt->pts + piece.place : kNoTime;
        if (!m_soundBegun && m_soundEnd != kNoTime && at != kNoTime && std::llabs(at - m_soundEnd) > kSoundRunsOn &&
            n < piece.freshSounds.size() && piece.freshSounds[n])
            carried = piece.freshSounds[n];
        m_soundBegun = true;
        if (at != kNoTime)
            m_soundEnd = std::max(m_soundEnd, at + std::max<int64_t>(pkt->duration, 0));
        if (carried && !ZMAttachPacketCodec(pkt, carried))
            return false;
    } else if (m_reader->IsSubtlPacket(pkt) && subtl >= 0) {
        pkt->stream_index = subtl;
    } else {
        return false;
    }
    for (int64_t* t : {&pkt->pts, &pkt->dts})
        if (*t != kNoTime)
            *t += piece.place;
    if (pkt->pos >= 0)
        pkt->pos += static_cast<int64_t>(piece.from);
    return true;
}

AVPacket* CZMJoinedFiles::Next(int video, int sound, int subtl)
{
    while (m_reader) {
        TuneSound();
        AVPacket* pkt = static_cast<AVPacket*>(m_reader->GetPacket());
        m_readerAtStart = false;
        if (pkt) {
            if (Place(pkt, video, sound, subtl))
                return pkt;
            CZMBase::FreePacket(pkt);
            continue;
        }
        if (m_reader->EndedByError()) {
            m_ended = m_reader->EndedByReadFailure() ? kFailed : kCut;
            m_notRead += m_reader->PicturesNotRead();
            m_reader.reset();
            return nullptr;
        }
        m_notRead += m_reader->PicturesNotRead();
        if (!EnterNext(video >= 0)) {
            m_reader.reset();
            m_current = m_pieces.size() - 1;
        }
    }
    return nullptr;
}
