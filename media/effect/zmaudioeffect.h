#pragma once
#include "base/izmeffect.h"
#include "base/izmsync.h"

// Audio effect without an engine: Open always fails, so no instance is ever
// handed out. The operations are plain book-keeping.
class CZMAudioEffect : public CZMObject<IZMAudioEffect> {
public:
    static IZMAudioEffect* NewInstance();

    CZMAudioEffect();
    uint32_t Open();
    uint32_t Close();

    uint32_t AddEffect(char* name) override;
    uint32_t ChangeEffect(char* oldName, char* newName) override;
    uint32_t RemoveEffect(char* name) override;
    uint32_t RemoveAllEffect() override;
    uint32_t SetEffectParam(char* name, void* value) override;
    void* ProcessFrame(void* frame) override;
    uint32_t Reset() override;
    uint32_t Init(uint32_t a, uint32_t b) override;
    uint32_t Uninit() override;

protected:
    ~CZMAudioEffect() override;

private:
    IZMMutex* m_mutex = nullptr;
    int32_t m_count = 0;
};
