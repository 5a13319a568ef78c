#pragma once
// What the two recorders share: the output half of the chain, taking the
// caller's frames into frames of the recorder's own, running them through
// the filters to the preview and the encoders, and ending the file.

#include "zmencodingchain.h"
#include "zmpipeline.h"

#include "base/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cstdint>

class CZMRecording {
public:
    CZMRecording() = default;
    ~CZMRecording() { Close(); }
    CZMRecording(const CZMRecording&) = delete;
    CZMRecording& operator=(const CZMRecording&) = delete;

    // The multiplexer and the encoders for the streams the flags and the
    // settings ask for; 1 when at least one stream was set up.
    uint32_t Open(uint32_t flags, IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                  ZMAudioSettings* audioCfg, IZMVideoEffect* videoEffect, IZMAudioEffect* audioEffect);
    void Close();
    uint32_t HasVideo() const { return m_hasVideo; }
    uint32_t HasAudio() const { return m_hasAudio; }

    // The header of a run; a header that failed once leaves the output
    // unusable until it is reopened.
    uint32_t WriteHeader();
    // After a Stop: the multiplexer reopened and given the encoders again.
    uint32_t Reopen();
    // Drains the encoders into the output and writes the trailer: 1 when the
    // run's file is whole (or there was no run), 0 otherwise. Then the
    // encoders are reset, so the next run starts on fresh ones.
    uint32_t Finish();

    // The time of a frame written now: its own, else start's distance to the
    // engine clock; minus the delay. ZM_NOTIME: earlier than the delay.
    static uint64_t Stamp(void* frame, uint64_t start, uint64_t delay);

    // The caller's frame into slot, stamped time: a new reference when its
    // buffers are counted, else a copy of its planes. A picture without a
    // size is taken at the encoder's; sound without a rate or a layout gets
    // the encoder's. 0 (slot empty) when a plane the format needs is missing
    // or a line is shorter than the width needs.
    uint32_t TakeVideo(AVFrame* slot, const AVFrame* src, uint64_t time) const;
    uint32_t TakeAudio(AVFrame* slot, const AVFrame* src, uint64_t time) const;
    // Either of the two, into slot (made on first use).
    uint32_t Take(bool video, ZMFramePtr& slot, const AVFrame* src, uint64_t time) const;

    // Runs a frame (null: what the stages still hold) through the filters:
    // each result becomes the last frame, goes to the preview (pictures) and,
    // with encode, to the encoder. The time of the last frame encoded, or
    // ZM_NOTIME.
    uint64_t ProcessVideo(void* frame, bool encode);
    uint64_t ProcessAudio(void* frame, bool encode);
    // Either of the two; the time the recording has reached when it moved
    // (the last picture encoded, or the last sound when there are no
    // pictures), else ZM_NOTIME.
    uint64_t Record(bool video, void* frame, bool encode);

    // A pause keeps where the filters' time lines stand; the end of the
    // pause puts them and the preview back there. Finish forgets it.
    void SavePausePoint();
    void ResumeFromPause();

    // One picture for the preview: the last one, or the effect's changed one.
    uint32_t ShowFrame(IZMVideoEffect* effect);

    // Filters and preview back to an unset time line; last frames forgotten.
    void ResetTimes(uint64_t time);
    void ClearLast() { m_lastVideo = m_lastAudio = nullptr; }

    CZMEncodingChain& Chain() { return m_chain; }
    CZMPreview& Preview() { return m_preview; }

private:
    void WritePackets(void* pkt, bool video);

    CZMEncodingChain m_chain;
    CZMPreview m_preview;
    uint32_t m_hasVideo = 0, m_hasAudio = 0;
    int m_width = 0, m_height = 0; // the video encoder's picture size
    int m_sampleRate = 0;          // and the audio encoder's sound
    AVChannelLayout m_layout{};
    void* m_lastVideo = nullptr;
    void* m_lastAudio = nullptr;
    uint64_t m_savedVideoTime = 0, m_savedAudioTime = 0; // the filters' at the pause
    // The current run: header to trailer.
    bool m_runStarted = false, m_headerOk = false, m_headerFailed = false, m_writeFailed = false;
};
