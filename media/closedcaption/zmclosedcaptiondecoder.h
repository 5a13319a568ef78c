#pragma once
// The EIA-608 closed-caption decoder: caption track samples ('c608' atoms,
// or the byte triplets libavformat hands out) or the picture user data of
// MPEG-2, MPEG-4 part 2 and H.264 video (A/53 "GA94", DVD, ReplayTV and
// SCTE 20 user data; H.264 SEI under the ATSC or DirecTV provider code) in,
// a text subtitle with the caption on screen out whenever it changes. Every
// caption message of a picture is read, in the order the picture carries
// them. A/53 captions are read in the order their pictures are shown, and a
// record takes the time of the picture whose bytes changed the caption. The
// record has no end time: it stays until the next one (a record with an
// empty text when the screen is cleared).

#include "base/ffmpeg_ptr.h"
#include "closedcaption/cc.h"
#include "closedcaption/zmcaptionforms.h"
#include "closedcaption/zmcaptionorder.h"
#include "decode/izmsubtitledecoder.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct ZMStreamParams;

class CZMClosedCaptionDecoder : public CZMObject<IZMSubtitleDecoder> {
public:
    static IZMSubtitleDecoder* NewInstance(const ZMStreamParams* params);

    uint32_t Open(const ZMStreamParams* params);
    uint32_t Close();

    const char* GetName() override { return m_open ? "CC" : nullptr; }
    uint32_t GetCodecID() override { return m_open ? kCodecTag : 0; }
    // A packet's first record; Decode(null) gives the next one.
    void* Decode(void* packet) override;
    // At the end of the input: the records of the pictures still held, one a call.
    void* Flush() override;
    uint32_t Reset() override;
    // The records of held pictures shown at or before time, one a call.
    void* TakeDue(uint64_t time) override;

    static constexpr uint32_t kCodecTag = 0x43432020; // "CC  "
    // Caption bytes collected from one packet at most (a field byte and a
    // pair each).
    static constexpr size_t kCollectorBytes = 3600;
    // User data in another form than the one in use is only taken once
    // this many packets in a row have carried it: a stray block that merely
    // looks like captions does not take over. Packets without caption user
    // data do not break the row (see Extract).
    static constexpr int kFormSwitchPackets = 50;

protected:
    ~CZMClosedCaptionDecoder() override;

private:
    enum PictureType { kUnknown, kI, kP, kB, kSP, kSI };
    // The user data blocks a picture carries, in order.
    using Blocks = std::vector<std::vector<uint8_t>>;
    struct Record {
        int64_t time;
        std::string text;
    };
    void ParseTrackSample(const uint8_t* data, size_t size);
    void ParseVideo(const AVPacket* pkt);
    // `reference` is false for a picture no other one refers to.
    void ParseH264(const uint8_t* data, size_t size, Blocks& userData, PictureType& type, bool& reference);
    void ParseMpeg(const uint8_t* data, size_t size, bool mpeg4, Blocks& userData, PictureType& type);
    // Collects the pairs of the blocks in the form taken for this packet;
    // that form, kNone when nothing was taken.
    ZMCaptionForm Extract(const Blocks& userData);
    // Whether user data of this form is taken now (see kFormSwitchPackets).
    bool AcceptForm(ZMCaptionForm form);
    void AddCdp(const uint8_t* data, size_t size);
    void Collect(int field, uint8_t b0, uint8_t b1);
    // Feeds the pictures in order, keeping a record for each one that
    // changed the caption shown.
    void FeedPictures(std::vector<CZMCaptionOrder::Picture> pictures);
    // Feeds one picture's pairs; true when the displayed text of the field
    // decoder in use changed.
    bool Feed(const std::vector<ZMCaptionPair>& pairs);
    // The oldest record kept, as the decoder's own subtitle; null when none.
    void* NextRecord();

    bool m_open = false;
    bool m_video = false;
    bool m_settled = false;
    AVCodecID m_codec = AV_CODEC_ID_NONE;
    int m_nalLengthSize = 0;
    int m_field = 0; // selected field
    std::vector<ZMCaptionPair> m_collected; // the pairs of the packet at hand
    ZMCaptionForm m_form = ZMCaptionForm::kNone; // the form in use
    ZMCaptionForm m_newForm = ZMCaptionForm::kNone; // another form seen in a row
    int m_newFormPackets = 0;
    std::unique_ptr<eia608_t> m_main;
    std::unique_ptr<eia608_t> m_second;
    CZMCaptionOrder m_order;
    std::deque<Record> m_ready;
    AVSubtitle m_sub{};
    bool m_hasSub = false;
};
