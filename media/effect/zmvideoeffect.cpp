/*
 * Runs video frames through an external effect engine, one locked call at a time. Open obtains the
 * engine; effect calls go to it and, once accepted, update the count and flags that ProcessFrame
 * and GetChangedFrame act on. ProcessFrame keeps a reference to its input and draws into a reused
 * output picture, so GetChangedFrame can render the same input again after an effect changed.
 * Methods call one another with the lock held, so the mutex must let one thread lock it more than
 * once.
 */
#include "zmvideoeffect.h"

#include "vxeffectengine.h"

#include "base/ffmpeg_ptr.h"
#include "filter/zmframeutil.h"

#include <cstring>

namespace {
bool IsTheme(const char* name)
{
    return name && std::strcmp(name, "Theme") == 0;
}

// The view borrows the frame's planes and is valid only while the frame keeps its buffers.
// ProcessFrame lets two formats through, so isBGRA 0 means YUV420P there.
VxPicture Describe(const AVFrame* f)
{
    VxPicture p{};
    for (int i = 0; i < 4; ++i) {
        p.planes[i] = f->data[i];
        p.strides[i] = f->linesize[i];
    }
    p.width = f->width;
    p.height = f->height;
    p.isBGRA = f->format == AV_PIX_FMT_BGRA ? 1 : 0;
    return p;
}
} // namespace

// No effect engine is part of this library.
VANTREL_API void* vxCreateEffectEngine(void)
{
    return nullptr;
}

IZMVideoEffect* CZMVideoEffect::NewInstance()
{
    return ZMNewOpened<CZMVideoEffect>();
}

CZMVideoEffect::CZMVideoEffect() : m_mutex(CZMBase::NewMutex()) {}

CZMVideoEffect::~CZMVideoEffect()
{
    Close();
    if (m_mutex)
        m_mutex->Release();
}

uint32_t CZMVideoEffect::Open()
{
    CZMAutoLock lock(m_mutex);
    // An engine from an earlier Open is destroyed here before its pointer is overwritten.
    Close();
    m_engine = static_cast<IVxEffectEngine*>(vxCreateEffectEngine());
    if (!m_engine)
        return 0;
    m_info = m_engine->Info();
    return 1;
}

uint32_t CZMVideoEffect::Close()
{
    CZMAutoLock lock(m_mutex);
    Reset();
    // Uninit needs the engine, so it comes before Destroy.
    Uninit();
    if (m_engine)
        m_engine->Destroy();
    m_engine = nullptr;
    m_info = 0;
    m_count = 0;
    m_changed = m_theme = m_initialised = 0;
    m_width = m_height = 0;
    return 1;
}

uint32_t CZMVideoEffect::AddEffect(char* name)
{
    CZMAutoLock lock(m_mutex);
    if (!m_engine || m_engine->Add(name, 0) != 0)
        return 0;
    ++m_count;
    m_changed = 1;
    // Unlike m_changed, this flag outlives ProcessFrame: while it is set, IsChanged stays 1 and
    // GetChangedFrame draws anew on each call.
    if (IsTheme(name))
        m_theme = 1;
    return 1;
}

uint32_t CZMVideoEffect::ChangeEffect(char* oldName, char* newName)
{
    CZMAutoLock lock(m_mutex);
    if (!m_engine || m_engine->Change(oldName, newName, 0) != 0)
        return 0;
    m_changed = 1;
    // The old name is cleared before the new one is set, so changing "Theme" to "Theme" leaves the
    // flag at 1.
    if (IsTheme(oldName))
        m_theme = 0;
    if (IsTheme(newName))
        m_theme = 1;
    return 1;
}

uint32_t CZMVideoEffect::RemoveEffect(char* name)
{
    CZMAutoLock lock(m_mutex);
    if (!m_engine || m_engine->Remove(name) != 0)
        return 0;
    --m_count;
    m_changed = 1;
    if (IsTheme(name))
        m_theme = 0;
    return 1;
}

uint32_t CZMVideoEffect::RemoveAllEffect()
{
    CZMAutoLock lock(m_mutex);
    if (!m_engine || m_engine->RemoveAll() != 0)
        return 0;
    // Removing from an empty list alters no picture, so it does not ask for a redraw.
    if (m_count > 0)
        m_changed = 1;
    m_theme = 0;
    m_count = 0;
    return 1;
}

uint32_t CZMVideoEffect::SetEffectParam(char* name, void* value)
{
    CZMAutoLock lock(m_mutex);
    if (!m_engine || m_engine->SetParam(name, value) != 0)
        return 0;
    m_changed = 1;
    return 1;
}

uint32_t CZMVideoEffect::Init(uint32_t width, uint32_t height)
{
    CZMAutoLock lock(m_mutex);
    if (!m_engine || width == 0 || height == 0)
        return 0;
    Uninit();
    if (m_engine->Init(static_cast<int>(width), static_cast<int>(height), 0, 0) != 0)
        return 0;
    m_width = width;
    m_height = height;
    m_initialised = 1;
    return 1;
}

uint32_t CZMVideoEffect::Uninit()
{
    CZMAutoLock lock(m_mutex);
    // If the engine refuses, the size and the flag stay as they were, though the result is still
    // 1.
    if (m_initialised && m_engine && m_engine->Uninit() == 0) {
        m_width = m_height = 0;
        m_initialised = 0;
    }
    return 1;
}

// Returns the input itself when there are no effects, the adapter's own m_output when the engine
// drew, and null on failure.
void* CZMVideoEffect::ProcessFrame(void* frame)
{
    CZMAutoLock lock(m_mutex);
    if (!m_engine || !frame)
        return nullptr;
    AVFrame* in = static_cast<AVFrame*>(frame);
    // GetChangedFrame passes m_lastInput itself; unreferencing it here would drop the very picture
    // to be drawn.
    if (in != m_lastInput.get()) {
        if (!m_lastInput)
            m_lastInput = ZMMakeFrame();
        if (!m_lastInput)
            return nullptr;
        av_frame_unref(m_lastInput.get());
        if (av_frame_ref(m_lastInput.get(), in) < 0)
            return nullptr;
        m_lastInput->opaque = in->opaque;
        in = m_lastInput.get();
    }
    m_changed = 0;
    if (m_count <= 0)
        return frame;
    if (in->format != AV_PIX_FMT_YUV420P && in->format != AV_PIX_FMT_BGRA)
        return nullptr;
    if (!m_initialised)
        Init(static_cast<uint32_t>(in->width), static_cast<uint32_t>(in->height));
    // The size stays fixed once initialised: after 1280x720, a 640x360 frame gives null until Init
    // or Uninit is called.
    if (!m_initialised || static_cast<uint32_t>(in->width) != m_width ||
        static_cast<uint32_t>(in->height) != m_height)
        return nullptr;
    if (!m_output)
        m_output = ZMMakeFrame();
    if (!m_output)
        return nullptr;
    // A picture someone still holds (an encoder thread) is not drawn over.
    if (m_output->data[0] && (m_output->format != in->format || !av_frame_is_writable(m_output.get())))
        av_frame_unref(m_output.get());
    if (!m_output->data[0]) {
        m_output->format = in->format;
        m_output->width = in->width;
        m_output->height = in->height;
        if (av_frame_get_buffer(m_output.get(), kZMPictureAlign) < 0)
            return nullptr;
    }
    const VxPicture src = Describe(in);
    VxPicture dst = Describe(m_output.get());
    if (m_engine->Process(&src, &dst) != 0)
        return nullptr;
    ZMCopyFrameProps(m_output.get(), in); // no side data piles up on the reused output
    m_output->opaque = in->opaque;
    return m_output.get();
}

// Draws the last input again when something changed, else returns the picture already drawn, or
// the plain input when there are no effects. Null before the first frame.
void* CZMVideoEffect::GetChangedFrame()
{
    CZMAutoLock lock(m_mutex);
    if ((m_changed || m_theme) && m_lastInput)
        return ProcessFrame(m_lastInput.get());
    if (m_count > 0)
        return m_output && m_output->data[0] ? m_output.get() : nullptr;
    return m_lastInput.get();
}

uint32_t CZMVideoEffect::IsChanged()
{
    CZMAutoLock lock(m_mutex);
    return m_changed || m_theme ? 1 : 0;
}

// Drops both pictures but keeps the engine, its effects and its size; GetChangedFrame gives null
// until another frame arrives.
uint32_t CZMVideoEffect::Reset()
{
    CZMAutoLock lock(m_mutex);
    m_output.reset();
    m_lastInput.reset();
    return 1;
}
