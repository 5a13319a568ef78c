#pragma once
#include "base/izmeffect.h"
#include "base/izmsync.h"
#include "base/ffmpeg_ptr.h"

class IVxEffectEngine;

// Locked adapter from IZMVideoEffect to an external effect engine. Open
// fails when vxCreateEffectEngine() gives no engine, as it does here.
class CZMVideoEffect : public CZMObject<IZMVideoEffect> {
public:
    static IZMVideoEffect* NewInstance();

    CZMVideoEffect();
    uint32_t Open();
    uint32_t Close();

    uint32_t AddEffect(char* name) override;
    uint32_t ChangeEffect(char* oldName, char* newName) override;
    uint32_t RemoveEffect(char* name) override;
    uint32_t RemoveAllEffect() override;
    uint32_t SetEffectParam(char* name, void* value) override;
    void* ProcessFrame(void* frame) override;
    void* GetChangedFrame() override;
    uint32_t IsChanged() override;
    uint32_t Reset() override;
    uint32_t Init(uint32_t width, uint32_t height) override;
    uint32_t Uninit() override;

protected:
    ~CZMVideoEffect() override;

private:
    IZMMutex* m_mutex = nullptr;
    IVxEffectEngine* m_engine = nullptr;
    int m_info = 0;
    int32_t m_count = 0;
    uint32_t m_changed = 0;
    uint32_t m_theme = 0;
    uint32_t m_initialised = 0;
    ZMFramePtr m_lastInput; // a reference to the last input
    ZMFramePtr m_output;    // the engine's picture
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};
