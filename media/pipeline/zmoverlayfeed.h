#pragma once
// The overlays drawn on a pipeline's pictures: at most one subtitle source
// (a subtitle file, the input's own subtitle track, or the closed captions
// carried in its picture packets) with its decoder and blender, and the
// watermark. A picture gets the watermark, then the subtitles.
//
// The owner decides where packets come from, when to seek and under which
// lock the feed is used; the feed itself takes no lock.

#include "base/zmbase.h"

#include <cstdint>

class CZMOverlayFeed {
public:
    // Where the subtitles come from.
    enum SubtitleSource { kNoSubtitles, kSubtitleFile, kClosedCaptions, kEmbeddedSubtitles };

    CZMOverlayFeed();
    ~CZMOverlayFeed();
    CZMOverlayFeed(const CZMOverlayFeed&) = delete;
    CZMOverlayFeed& operator=(const CZMOverlayFeed&) = delete;

    // Each one lets the current subtitle source go first; false leaves none
    // (a decoder whose blender cannot be made goes too).
    // A subtitle file, read through its own demultiplexer.
    bool OpenSubtitleFile(IZMStream* file);
    // The input's subtitle track: its packets come through DecodeSubtitle.
    bool OpenSubtitleTrack(const ZMStreamParams* params);
    // The captions inside the picture packets of the video stream described
    // by params: those packets come through DecodeSubtitle.
    bool OpenCaptions(const ZMStreamParams* params);
    // A watermark blender for pictures of this size, in place of the old one.
    bool OpenWatermark(uint32_t width, uint32_t height);

    void ReleaseSubtitles();
    void ReleaseWatermark();
    void Release();

    SubtitleSource Source() const { return m_source; }

    // A subtitle (with captions: picture) packet for the blender unless its
    // queue is full (a picture packet is read all the same: captions build
    // on the bytes before them); the caller keeps the packet. 1 when a
    // blender exists.
    uint32_t DecodeSubtitle(void* packet);
    // Watermark, then subtitles (topped up from the file first, and with
    // the captions the decoder held until a picture of this time). The result
    // is the caller's frame when nothing is drawn, else a blender's picture
    // valid until its next call.
    void* Blend(void* frame);

    // After a seek: what the subtitle decoder and blender hold goes.
    void ResetSubtitles();
    // The subtitles and the watermark start over.
    void Reset();
    // Moves the subtitle file to time when it can seek; 1 when it did.
    uint32_t SeekSubtitleFile(uint64_t time);

    IZMDemuxer* SubtitleFile() const { return m_file.get(); }
    IZMSubtitleDecoder* SubtitleDecoder() const { return m_decoder.get(); }
    IZMSubtitleBlender* SubtitleBlender() const { return m_blender.get(); }
    // The blender when it draws text (text styles need one), else null.
    IZMSubtitleBlender* TextBlender() const;
    IZMWatermarkBlender* Watermark() const { return m_watermark.get(); }

private:
    // Fills the blender from the subtitle file until its queue is full.
    void DecodeSubtitleFile();
    // What the decoder held back and is due by a picture of this time.
    void TakeDueSubtitles(uint64_t time);
    bool Build(const ZMStreamParams* params, bool captions, SubtitleSource source);

    SubtitleSource m_source = kNoSubtitles;
    CZMRef<IZMDemuxer> m_file;
    CZMRef<IZMSubtitleDecoder> m_decoder;
    CZMRef<IZMSubtitleBlender> m_blender;
    CZMRef<IZMWatermarkBlender> m_watermark;
};
