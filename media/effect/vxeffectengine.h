#pragma once
// The external video effect engine the effect adapter drives, as returned by
// vxCreateEffectEngine(). No engine ships with libVantrel (the factory
// returns null), so the adapter never opens; the table is what an engine
// supplied later would implement. Results: 0 is success, except for
// Destroy and Info.

#include "base/zmexport.h"

#include <cstdint>

struct VxPicture {
    uint8_t* planes[4];
    int strides[4];
    int width;
    int height;
    int isBGRA; // 1: packed BGRA, 0: planar YUV 4:2:0
};

class IVxEffectEngine {
public:
    virtual void Destroy() = 0;
    virtual int Init(int width, int height, int reserved1, int reserved2) = 0;
    virtual int Uninit() = 0;
    virtual int Info() = 0;
    virtual int Reserved() = 0;
    virtual int Add(const char* name, int reserved) = 0;
    virtual int Remove(const char* name) = 0;
    virtual int RemoveAll() = 0;
    virtual int Change(const char* oldName, const char* newName, int reserved) = 0;
    virtual int SetParam(const char* name, void* value) = 0;
    virtual int Process(const VxPicture* source, VxPicture* destination) = 0;

protected:
    ~IVxEffectEngine() = default;
};

VANTREL_API void* vxCreateEffectEngine(void);
