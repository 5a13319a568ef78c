#pragma once
// The output half shared by the encoding pipelines: the multiplexer for the
// named container, the video and audio encoders chosen for it, the filters
// (and effect stages) that turn whatever arrives into what the encoders take,
// and the overlays drawn on every outgoing picture: the watermark, then the
// subtitles of one source (a subtitle file, the input's closed captions or
// the input's own subtitle track).

#include "base/zmbase.h"
#include "zmoverlayfeed.h"

#include <cstdint>

struct ZMVideoAdvancedConfig;
struct ZMAudioAdvancedConfig;
struct ZMStreamSelection;

class CZMEncodingChain {
public:
    CZMEncodingChain() = default;
    virtual ~CZMEncodingChain() { Close(); }
    CZMEncodingChain(const CZMEncodingChain&) = delete;
    CZMEncodingChain& operator=(const CZMEncodingChain&) = delete;

    // The multiplexer (the image multiplexer first with ZM_PIPE_IMAGE).
    uint32_t OpenOutput(uint32_t flags, IZMStream* out, const char* formatName);
    // Video encoder and filters for source (may be null for pipelines without
    // a decoder). rateFromFlag: the frame-rate flag alone may give the filter
    // the encoder's frame rate (the converter's rule). 1 when video is set up.
    // Everything that can fail comes before the multiplexer gets the stream:
    // on 0 the output has no stream of that kind.
    uint32_t OpenVideo(IZMVideoDecoder* source, const ZMVideoSettings* cfg, bool rateFromFlag,
                       IZMVideoEffect* effect);
    uint32_t OpenAudio(IZMAudioDecoder* source, const ZMAudioSettings* cfg, IZMAudioEffect* effect);
    // The watermark blender for the encoded size (ZM_PIPE_WATERMARK), after OpenVideo.
    uint32_t OpenWatermark(uint32_t flags);

    // Where the subtitles of an input come from.
    using SubtitleSource = CZMOverlayFeed::SubtitleSource;
    static constexpr SubtitleSource kNoSubtitles = CZMOverlayFeed::kNoSubtitles;
    static constexpr SubtitleSource kSubtitleFile = CZMOverlayFeed::kSubtitleFile;
    static constexpr SubtitleSource kClosedCaptions = CZMOverlayFeed::kClosedCaptions;
    static constexpr SubtitleSource kEmbeddedSubtitles = CZMOverlayFeed::kEmbeddedSubtitles;
    // Chooses and builds the subtitle source of input (first match: a subtitle
    // file in the stream block, the caption switch, the subtitle index). The
    // input's own subtitles are switched off unless they are the source. A
    // file that cannot be read leaves no subtitles.
    SubtitleSource OpenSubtitles(uint32_t flags, IZMDemuxer* input, const ZMStreamSelection* streams);
    // The style blocks of the settings, given to the blenders as they are.
    void ApplySubtitleStyle(const ZMVideoSettings* cfg);
    void ApplyWatermarkStyle(const ZMVideoSettings* cfg);
    // A subtitle (or, with captions, video) packet for the blender; the caller
    // keeps the packet. 1 when a blender exists.
    uint32_t DecodeSubtitle(void* packet) { return m_overlays.DecodeSubtitle(packet); }
    IZMDemuxer* SubtitleDemuxer() const { return m_overlays.SubtitleFile(); }
    void ReleaseSubtitles() { m_overlays.ReleaseSubtitles(); }
    void ReleaseOverlays() { m_overlays.Release(); }

    // Gives the multiplexer the encoders' parameters again (after Reopen).
    uint32_t AttachStreams();
    void Close();

    // Frame paths: null takes what a stage still holds.
    void* ProcessVideoFrame(void* frame);
    void* ProcessAudioFrame(void* frame);
    void* GetVideoChangedFrame();

    // The first filter of each chain: where append time and adjustments go.
    IZMVideoFilter* FirstVideoFilter() const { return m_preVideoFilter ? m_preVideoFilter : m_videoFilter; }
    IZMAudioFilter* FirstAudioFilter() const { return m_preAudioFilter ? m_preAudioFilter : m_audioFilter; }
    // The picture and sound adjustments of a settings block, on the first filter.
    void AdjustVideo(const ZMVideoAdvancedConfig* adjust);
    void AdjustAudio(const ZMAudioAdvancedConfig* adjust);
    void ResetFilterTimes(uint64_t time);
    void ResetVideoFilterTimes(uint64_t time);
    void ResetAudioFilterTimes(uint64_t time);
    void ResetStages();

    IZMMuxer* Muxer() const { return m_muxer; }
    IZMVideoEncoder* VideoEncoder() const { return m_videoEncoder; }
    IZMAudioEncoder* AudioEncoder() const { return m_audioEncoder; }
    // The video encoder's stream has one picture rate and cannot carry a gap
    // between pictures (MPEG-1/2 video): whoever places pictures fills it.
    bool ConstantRateVideo() const { return m_constantRate; }

    // Encoded picture format and size (the preview's source).
    uint32_t OutFormat() const { return m_outFormat; }
    uint32_t OutWidth() const { return m_outWidth; }
    uint32_t OutHeight() const { return m_outHeight; }

protected:
    // The filters' factories (a test puts a failing one in place).
    virtual IZMVideoFilter* MakeVideoFilter();
    virtual IZMAudioFilter* MakeAudioFilter();

private:
    IZMMuxer* m_muxer = nullptr;
    IZMVideoEncoder* m_videoEncoder = nullptr;
    IZMAudioEncoder* m_audioEncoder = nullptr;
    IZMVideoFilter* m_preVideoFilter = nullptr; // before the video effect
    IZMVideoFilter* m_videoFilter = nullptr;    // the only one, or after the effect
    IZMAudioFilter* m_preAudioFilter = nullptr;
    IZMAudioFilter* m_audioFilter = nullptr;
    IZMVideoEffect* m_videoEffect = nullptr; // the pipeline's, not owned
    IZMAudioEffect* m_audioEffect = nullptr;
    uint32_t m_outFormat = 0, m_outWidth = 0, m_outHeight = 0;
    bool m_constantRate = false;
    CZMOverlayFeed m_overlays; // watermark, then subtitles, on every processed picture
};
