#pragma once
// Effect hooks between decoding and filtering. No effect engine ships with
// the engine, so the factories return null and pipelines run without effects.

#include "zmbase.h"

class IZMEffect : public IZMBase {
public:
    virtual uint32_t AddEffect(char* name) = 0;
    virtual uint32_t ChangeEffect(char* oldName, char* newName) = 0;
    virtual uint32_t RemoveEffect(char* name) = 0;
    virtual uint32_t RemoveAllEffect() = 0;
    virtual uint32_t SetEffectParam(char* name, void* value) = 0;
};

class IZMVideoEffect : public IZMEffect {
public:
    virtual void* ProcessFrame(void* frame) = 0;
    virtual void* GetChangedFrame() = 0;
    virtual uint32_t IsChanged() = 0;
    virtual uint32_t Reset() = 0;
    virtual uint32_t Init(uint32_t width, uint32_t height) = 0;
    virtual uint32_t Uninit() = 0;
};

class IZMAudioEffect : public IZMEffect {
public:
    virtual void* ProcessFrame(void* frame) = 0;
    virtual uint32_t Reset() = 0;
    virtual uint32_t Init(uint32_t a, uint32_t b) = 0;
    virtual uint32_t Uninit() = 0;
};
