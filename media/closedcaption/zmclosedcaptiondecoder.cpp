#include "closedcaption/zmclosedcaptiondecoder.h"

#include "base/zmstreamparams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWantedChannel = 1;

uint32_t ReadU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Drops the emulation-prevention bytes (00 00 03) of a NAL unit's payload.
std::vector<uint8_t> Unescape(const uint8_t* p, size_t n)
{
    std::vector<uint8_t> out;
    out.reserve(n);
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

class BitReader {
public:
    BitReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    int Bit()
    {
        if (m_pos >= m_n * 8)
            return -1;
        const int b = (m_p[m_pos >> 3] >> (7 - (m_pos & 7))) & 1;
        ++m_pos;
        return b;
    }
    // Exp-Golomb; -1 when the data ends.
    int64_t Ue()
    {
        int zeros = 0;
        for (;;) {
            const int b = Bit();
            if (b < 0 || zeros > 31)
                return -1;
            if (b == 1)
                break;
            ++zeros;
        }
        int64_t v = 0;
        for (int i = 0; i < zeros; ++i) {
            const int b = Bit();
            if (b < 0)
                return -1;
            v = (v << 1) | b;
        }
        return (int64_t(1) << zeros) - 1 + v;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

// Start-code units of an MPEG or Annex B stream: calls fn(code, payload, size)
// for each, code being the byte after 00 00 01.
template <class Fn>
void ForEachStartCode(const uint8_t* d, size_t n, Fn&& fn)
{
    size_t i = 0;
    auto next = [&](size_t from) -> size_t {
        for (size_t k = from; k + 3 <= n; ++k)
            if (d[k] == 0 && d[k + 1] == 0 && d[k + 2] == 1)
                return k;
        return n;
    };
    i = next(0);
    while (i + 3 < n) {
        const size_t start = i + 3;
        size_t end = next(start);
        const size_t following = end;
        // A zero byte before the next start code belongs to that code (4-byte form).
        while (end > start && d[end - 1] == 0 && end < n)
            --end;
        if (!fn(d[start], d + start + 1, end > start + 1 ? end - start - 1 : 0))
            return;
        i = following;
    }
}

} // namespace

IZMSubtitleDecoder* CZMClosedCaptionDecoder::NewInstance(const ZMStreamParams* params)
{
    return ZMNewOpened<CZMClosedCaptionDecoder>(params);
}

IZMSubtitleDecoder* CZMBase::NewClosedCaptionDecoder(const ZMStreamParams* params)
{
    return CZMClosedCaptionDecoder::NewInstance(params);
}

CZMClosedCaptionDecoder::~CZMClosedCaptionDecoder()
{
    Close();
}

uint32_t CZMClosedCaptionDecoder::Open(const ZMStreamParams* params)
{
    if (!params || !params->IsValid())
        return 0;
    const AVCodecID id = params->CodecId();
    if (id != AV_CODEC_ID_EIA_608 && id != AV_CODEC_ID_MPEG2VIDEO && id != AV_CODEC_ID_MPEG4 &&
        id != AV_CODEC_ID_H264)
        return 0;
    Close();
    m_main.reset(new (std::nothrow) eia608_t);
    m_second.reset(new (std::nothrow) eia608_t);
    if (!m_main || !m_second) {
        Close();
        return 0;
    }
    Eia608Init(m_main.get());
    Eia608Init(m_second.get());
    m_codec = id;
    m_video = id != AV_CODEC_ID_EIA_608;
    const AVCodecParameters* par = params->codecpar.get();
    if (id == AV_CODEC_ID_H264 && par->extradata && par->extradata_size > 4 && par->extradata[0] == 1)
        m_nalLengthSize = (par->extradata[4] & 3) + 1;
    m_open = true;
    return 1;
}

uint32_t CZMClosedCaptionDecoder::Close()
{
    Reset();
    m_main.reset();
    m_second.reset();
    m_open = false;
    m_video = false;
    m_codec = AV_CODEC_ID_NONE;
    m_nalLengthSize = 0;
    m_field = 0;
    m_settled = false;
    m_form = m_newForm = ZMCaptionForm::kNone;
    m_newFormPackets = 0;
    return 1;
}

uint32_t CZMClosedCaptionDecoder::Reset()
{
    m_collected.clear();
    if (m_main)
        Eia608Init(m_main.get());
    if (m_second)
        Eia608Init(m_second.get());
    if (m_hasSub)
        avsubtitle_free(&m_sub);
    std::memset(&m_sub, 0, sizeof m_sub);
    m_hasSub = false;
    m_order.Clear();
    m_ready.clear();
    return 1;
}

void CZMClosedCaptionDecoder::Collect(int field, uint8_t b0, uint8_t b1)
{
    if (m_collected.size() < kCollectorBytes / 3)
        m_collected.push_back({static_cast<uint8_t>(field), b0, b1});
}

void CZMClosedCaptionDecoder::AddCdp(const uint8_t* d, size_t n)
{
    // A CEA-708 caption distribution packet: 96 69, length, rate, flags,
    // sequence (2), then sections; 0x72 carries the cc_data triplets. They
    // go on as A/53 user data, 31 triplets a block.
    // A packet is read whatever its rate, length and flags: they follow the
    // source's frame rate and services, and the caption bytes are the same.
    if (n < 7 || d[0] != 0x96 || d[1] != 0x69)
        return;
    size_t i = 7;
    if (d[4] & 0x80) // time code section present
        i += 5;
    if (i + 2 > n || d[i] != 0x72)
        return;
    size_t count = d[i + 1] & 0x1F;
    const uint8_t* t = d + i + 2;
    Blocks blocks;
    while (count > 0 && t + 3 <= d + n) {
        const size_t block = std::min<size_t>({count, 31, static_cast<size_t>(d + n - t) / 3});
        std::vector<uint8_t> ga94{'G', 'A', '9', '4', 0x03, static_cast<uint8_t>(0x40 | block), 0xFF};
        ga94.insert(ga94.end(), t, t + block * 3);
        ga94.push_back(0xFF);
        blocks.push_back(std::move(ga94));
        t += block * 3;
        count -= block;
    }
    Extract(blocks);
}

void CZMClosedCaptionDecoder::ParseTrackSample(const uint8_t* d, size_t n)
{
    const bool atoms = n >= 8 && (std::memcmp(d + 4, "cdat", 4) == 0 || std::memcmp(d + 4, "cdt2", 4) == 0 ||
                                  std::memcmp(d + 4, "ccdp", 4) == 0);
    if (!atoms) {
        // Triplets as libavformat hands caption tracks out.
        for (size_t i = 0; i + 3 <= n; i += 3) {
            const int type = d[i] & 0x03;
            if ((d[i] & 0x04) && type <= 1)
                Collect(type, d[i + 1], d[i + 2]);
        }
        return;
    }
    size_t pos = 0;
    while (pos + 8 <= n) {
        const uint32_t size = ReadU32(d + pos);
        if (size < 8 || size > n - pos)
            break;
        const uint8_t* body = d + pos + 8;
        const size_t len = size - 8;
        if (std::memcmp(d + pos + 4, "cdat", 4) == 0 || std::memcmp(d + pos + 4, "cdt2", 4) == 0) {
            const int field = d[pos + 7] == '2' ? 1 : 0;
            for (size_t i = 0; i + 2 <= len; i += 2)
                Collect(field, body[i], body[i + 1]);
        } else if (std::memcmp(d + pos + 4, "ccdp", 4) == 0) {
            AddCdp(body, len);
        }
        pos += size;
    }
}

void CZMClosedCaptionDecoder::ParseH264(const uint8_t* d, size_t n, Blocks& userData, PictureType& type,
                                        bool& reference)
{
    auto nal = [&](const uint8_t* p, size_t len) -> bool {
        if (len < 2)
            return true;
        const int nalType = p[0] & 0x1F;
        if (nalType == 6) {
            const std::vector<uint8_t> sei = Unescape(p + 1, len - 1);
            size_t i = 0;
            while (i + 2 <= sei.size() && sei[i] != 0x80) {
                size_t payloadType = 0, payloadSize = 0;
                while (i < sei.size() && sei[i] == 0xFF)
                    payloadType += sei[i++];
                if (i >= sei.size())
                    break;
                payloadType += sei[i++];
                while (i < sei.size() && sei[i] == 0xFF)
                    payloadSize += sei[i++];
                if (i >= sei.size())
                    break;
                payloadSize += sei[i++];
                if (payloadSize > sei.size() - i)
                    break;
                const uint8_t* pl = sei.data() + i;
                // Registered user data of the United States (T.35 country
                // 0xB5): ATSC's provider code 0x31 carries A/53 user data,
                // DirecTV's 0x2F the same body in a form of its own.
                // A picture may carry many such messages, in one SEI unit
                // or in several: each one is kept, in order.
                if (payloadType == 4 && payloadSize >= 3 && pl[0] == 0xB5 && pl[1] == 0x00) {
                    if (pl[2] == 0x31)
                        userData.emplace_back(pl + 3, pl + payloadSize);
                    else if (pl[2] == 0x2F)
                        userData.push_back(ZMDirecTvToGa94(pl + 3, payloadSize - 3));
                }
                i += payloadSize;
            }
        } else if (nalType == 1 || nalType == 5) {
            reference = (p[0] & 0x60) != 0; // nal_ref_idc
            const std::vector<uint8_t> head = Unescape(p + 1, std::min<size_t>(len - 1, 16));
            BitReader br(head.data(), head.size());
            br.Ue(); // first_mb_in_slice
            const int64_t st = br.Ue();
            switch (st < 0 ? -1 : st % 5) {
            case 0: type = kP; break;
            case 1: type = kB; break;
            case 2: type = kI; break;
            case 3: type = kSP; break;
            case 4: type = kSI; break;
            default: type = kUnknown; break;
            }
            return false; // the first slice ends the walk
        }
        return true;
    };
    if (m_nalLengthSize > 0) {
        size_t pos = 0;
        while (pos + static_cast<size_t>(m_nalLengthSize) <= n) {
            size_t len = 0;
            for (int k = 0; k < m_nalLengthSize; ++k)
                len = (len << 8) | d[pos + k];
            pos += static_cast<size_t>(m_nalLengthSize);
            if (len > n - pos)
                break;
            if (!nal(d + pos, len))
                break;
            pos += len;
        }
    } else {
        ForEachStartCode(d, n, [&](uint8_t code, const uint8_t* p, size_t len) {
            // The code byte is the NAL header.
            std::vector<uint8_t> unit(len + 1);
            unit[0] = code;
            if (len)
                std::memcpy(unit.data() + 1, p, len);
            return nal(unit.data(), unit.size());
        });
    }
}

void CZMClosedCaptionDecoder::ParseMpeg(const uint8_t* d, size_t n, bool mpeg4, Blocks& userData, PictureType& type)
{
    if (mpeg4 && !(n >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1))
        return;
    bool afterHeader = false;
    ForEachStartCode(d, n, [&](uint8_t code, const uint8_t* p, size_t len) {
        if (mpeg4) {
            if (code == 0xB3) {
                afterHeader = true;
            } else if (code == 0xB2 && afterHeader) {
                userData.emplace_back(p, p + len);
            } else if (code == 0xB6) {
                if (len >= 1) {
                    const int t = p[0] >> 6;
                    type = t == 0 ? kI : t == 1 ? kP : t == 2 ? kB : kUnknown;
                }
                return false;
            }
            return true;
        }
        if (code == 0x00 || code == 0xB8) {
            afterHeader = true;
            if (code == 0x00 && len >= 2) {
                const int t = (p[1] >> 3) & 7;
                type = t == 1 ? kI : t == 2 ? kP : t == 3 ? kB : kUnknown;
            }
        } else if (code == 0xB2 && afterHeader) {
            userData.emplace_back(p, p + len);
        } else if (code >= 0x01 && code <= 0xAF) {
            return false;
        }
        return true;
    });
}

bool CZMClosedCaptionDecoder::AcceptForm(ZMCaptionForm form)
{
    if (m_form == ZMCaptionForm::kNone || form == m_form) {
        m_form = form;
        m_newForm = ZMCaptionForm::kNone;
        m_newFormPackets = 0;
        return true;
    }
    if (form != m_newForm) {
        m_newForm = form;
        m_newFormPackets = 0;
    }
    if (++m_newFormPackets < kFormSwitchPackets)
        return false;
    m_form = form;
    m_newForm = ZMCaptionForm::kNone;
    m_newFormPackets = 0;
    return true;
}

ZMCaptionForm CZMClosedCaptionDecoder::Extract(const Blocks& userData)
{
    // The form is decided once a packet: a picture may carry many blocks,
    // and the row of packets that lets a new form take over counts pictures.
    // No caption user data leaves such a row as it is: DVD captions ride on
    // the group header, one picture in a dozen or so, and a row broken by
    // every picture between would never let them take over from another form.
    ZMCaptionForm first = ZMCaptionForm::kNone;
    bool current = false;
    for (const std::vector<uint8_t>& b : userData) {
        const ZMCaptionForm f = ZMCaptionFormOf(b.data(), b.size());
        if (f == ZMCaptionForm::kNone)
            continue;
        if (first == ZMCaptionForm::kNone)
            first = f;
        current = current || f == m_form;
    }
    const ZMCaptionForm form = current ? m_form : first;
    if (form == ZMCaptionForm::kNone || !AcceptForm(form))
        return ZMCaptionForm::kNone;
    for (const std::vector<uint8_t>& b : userData)
        ZMReadCaptionPairs(form, b.data(), b.size(), m_collected, kCollectorBytes / 3);
    return form;
}

void CZMClosedCaptionDecoder::ParseVideo(const AVPacket* pkt)
{
    const uint8_t* d = pkt->data;
    const size_t n = static_cast<size_t>(pkt->size);
    Blocks userData;
    PictureType type = kUnknown;
    bool reference = true;
    if (n >= 8 && m_codec == AV_CODEC_ID_H264)
        ParseH264(d, n, userData, type, reference);
    else if (n >= 8)
        ParseMpeg(d, n, m_codec == AV_CODEC_ID_MPEG4, userData, type);
    if (type == kB && m_codec != AV_CODEC_ID_H264)
        reference = false; // only H.264 refers to B pictures
    const bool hasPts = pkt->pts != AV_NOPTS_VALUE, hasDts = pkt->dts != AV_NOPTS_VALUE;
    const int64_t pts = hasPts ? pkt->pts : pkt->dts;
    const int64_t dts = hasDts ? pkt->dts : pkt->pts;
    // A/53 captions belong to their own picture and wait for it to be shown;
    // the other forms run in decoding order (DVD captions come a group of
    // pictures at a time).
    const ZMCaptionForm form = Extract(userData);
    const bool ownPicture = form == ZMCaptionForm::kGa94;
    // A reference picture may be shown after pictures decoded behind it.
    // One without a presentation time (MPEG program streams stamp only some
    // pictures) is shown when the next one is decoded, at that one's
    // decoding time.
    const bool mayWait = reference && type != kUnknown;
    if (mayWait)
        m_order.Place(dts);
    if (!m_collected.empty()) {
        if (ownPicture && mayWait && !hasPts)
            m_order.AddUntimed(std::move(m_collected));
        else
            m_order.Add(ownPicture ? pts : dts, std::move(m_collected));
    }
    m_collected.clear();
    // What no picture still to come can be shown before: a later picture is
    // decoded later, so shown no earlier than this decoding time. Without
    // one, a picture nothing refers to (or of unknown kind, or with captions
    // in decoding order) lets out everything up to its own time, a
    // reference picture what comes before it.
    if (hasDts) {
        FeedPictures(m_order.TakeUntil(dts));
    } else {
        const bool shownNow = !reference || type == kUnknown || (form != ZMCaptionForm::kNone && !ownPicture);
        FeedPictures(m_order.TakeUntil(pts, shownNow));
    }
}

bool CZMClosedCaptionDecoder::Feed(const std::vector<ZMCaptionPair>& pairs)
{
    bool mainChanged = false, secondChanged = false;
    for (const ZMCaptionPair& t : pairs) {
        const uint8_t pair[2] = {t.b0, t.b1};
        if (t.field == m_field)
            mainChanged = Eia608Parse(m_main.get(), kWantedChannel, pair) == 1 || mainChanged;
        else if (!m_settled)
            secondChanged = Eia608Parse(m_second.get(), kWantedChannel, pair) == 1 || secondChanged;
    }
    auto hasText = [](const eia608_t* e) {
        char* text = Eia608Text(e, false);
        const bool some = text && *text;
        std::free(text);
        return some;
    };
    auto switchField = [this] {
        CZMBase::DebugLog("CC auto changed to next field!\r\n");
        std::swap(m_main, m_second);
        m_field = 1 - m_field;
    };
    // The first field is shown once it carries text, for good. The second
    // stands in while the first has shown none: a stream that captions the
    // second field only shows those, and one whose second field speaks
    // first still goes over to the first when that one does.
    if (m_field == 0) {
        if (mainChanged && hasText(m_main.get())) {
            m_settled = true;
        } else if (!m_settled && !mainChanged && secondChanged && hasText(m_second.get())) {
            switchField();
            return true;
        }
        return mainChanged;
    }
    if (secondChanged && hasText(m_second.get())) {
        switchField();
        m_settled = true;
        return true;
    }
    return mainChanged;
}

void CZMClosedCaptionDecoder::FeedPictures(std::vector<CZMCaptionOrder::Picture> pictures)
{
    for (const CZMCaptionOrder::Picture& p : pictures) {
        if (!Feed(p.pairs))
            continue;
        char* text = Eia608Text(m_main.get(), false);
        if (!text)
            continue;
        m_ready.push_back({p.time, text});
        std::free(text);
    }
}

void* CZMClosedCaptionDecoder::NextRecord()
{
    if (m_ready.empty())
        return nullptr;
    const Record r = std::move(m_ready.front());
    m_ready.pop_front();
    if (m_hasSub)
        avsubtitle_free(&m_sub);
    std::memset(&m_sub, 0, sizeof m_sub);
    m_hasSub = true;
    m_sub.format = 0;
    m_sub.pts = r.time;
    // A cleared screen gives a rectangle with an empty text.
    m_sub.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    AVSubtitleRect* rect = m_sub.rects ? static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect))) : nullptr;
    if (rect) {
        rect->type = SUBTITLE_TEXT;
        rect->text = av_strdup(r.text.c_str());
        m_sub.rects[0] = rect;
        m_sub.num_rects = 1;
    }
    if (!rect || !rect->text) {
        avsubtitle_free(&m_sub);
        m_hasSub = false;
        return nullptr;
    }
    return &m_sub;
}

void* CZMClosedCaptionDecoder::Decode(void* packet)
{
    if (!m_open)
        return nullptr;
    if (!packet)
        return NextRecord();
    const AVPacket* pkt = static_cast<const AVPacket*>(packet);
    if (pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE)
        return nullptr;
    if (!pkt->data || pkt->size <= 0)
        return nullptr;
    if (m_video) {
        ParseVideo(pkt);
    } else {
        // A caption track's samples come in the order they are shown.
        ParseTrackSample(pkt->data, static_cast<size_t>(pkt->size));
        const int64_t time = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (!m_collected.empty())
            m_order.Add(time, std::move(m_collected));
        m_collected.clear();
        FeedPictures(m_order.TakeUntil(time));
    }
    return NextRecord();
}

void* CZMClosedCaptionDecoder::Flush()
{
    if (!m_open)
        return nullptr;
    FeedPictures(m_order.TakeAll());
    return NextRecord();
}

void* CZMClosedCaptionDecoder::TakeDue(uint64_t time)
{
    if (!m_open)
        return nullptr;
    if (time != ZM_NOTIME)
        FeedPictures(m_order.TakeUntil(static_cast<int64_t>(std::min<uint64_t>(time, INT64_MAX))));
    return NextRecord();
}
