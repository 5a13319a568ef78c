// The font enumerator factories: a private one each call, or the one shared
// by the whole process.
#include "font/zmfontenumerator.h"
#include "services/zmsharedinstance.h"

namespace {
ZMSharedInstance<IZMFontEnumerator>& SharedFontEnumerator()
{
    static ZMSharedInstance<IZMFontEnumerator> shared;
    return shared;
}
}  // namespace

IZMFontEnumerator* CZMBase::NewFontEnumerator() { return CZMFontEnumerator::NewInstance(); }

IZMFontEnumerator* CZMBase::GetGlobalFontEnumerator()
{
    return SharedFontEnumerator().Get([] { return static_cast<IZMFontEnumerator*>(CZMFontEnumerator::NewInstance()); });
}

uint32_t CZMBase::FreeGlobalFontEnumerator() { return SharedFontEnumerator().Free(); }
