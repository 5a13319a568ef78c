/*
 * Shows video pictures in an OpenGL view. showImage and showYUVImage store a copy on the calling
 * thread and queue a slot on the widget's thread; that slot swaps the copy into the kept frame,
 * marks it dirty and asks for a repaint. The texture upload waits for paintGL, where the GL
 * context is current. BGRA and YUV pictures have their own textures and shader programs, and
 * m_isYuv, set by the last picture taken, selects between them. An image size of zero means there
 * is nothing to draw, which leaves the view black.
 */
#include "qvideoshowwidget.h"

#include <QOpenGLShaderProgram>
#include <cstring>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_LUMINANCE
#define GL_LUMINANCE 0x1909
#endif

namespace {

const char* const kVertexShader =
    "attribute vec4 vPosition;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 tc;\n"
    "void main() { gl_Position = vPosition; tc = a_texCoord; }\n";

// Alpha is fixed at 1.0, so whatever the fourth byte of a BGRA pixel holds cannot make the view
// translucent.
const char* const kBgraShader =
    "uniform sampler2D Sampler;\n"
    "varying vec2 tc;\n"
    "void main() { gl_FragColor = vec4(texture2D(Sampler, tc).rgb, 1.0); }\n";

// ITU-R BT.601, limited range.
const char* const kYuvShader =
    "uniform sampler2D SamplerY;\n"
    "uniform sampler2D SamplerU;\n"
    "uniform sampler2D SamplerV;\n"
    "varying vec2 tc;\n"
    "void main() {\n"
    "  vec3 yuv = vec3(texture2D(SamplerY, tc).r - 0.0625, texture2D(SamplerU, tc).r - 0.5,\n"
    "                  texture2D(SamplerV, tc).r - 0.5);\n"
    "  vec3 rgb = mat3(1.164, 1.164, 1.164, 0.0, -0.392, 2.017, 1.596, -0.813, 0.0) * yuv;\n"
    "  gl_FragColor = vec4(rgb, 1.0);\n"
    "}\n";

// Returns null when a shader fails to compile or the program to link; paintGL then stops after
// clearing to black.
std::unique_ptr<QOpenGLShaderProgram> buildProgram(const char* fragment) {
  auto program = std::make_unique<QOpenGLShaderProgram>();
  if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
      !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment)) {
    return nullptr;
  }
  // Locations take effect at link time, so both must be bound before link(). paintGL feeds
  // positions to 0 and texture coordinates to 1 by number.
  program->bindAttributeLocation("vPosition", 0);
  program->bindAttributeLocation("a_texCoord", 1);
  if (!program->link()) return nullptr;
  return program;
}

}  // namespace

QVideoShowWidget::QVideoShowWidget(QWidget* parent) : QOpenGLWidget(parent) {
  setMouseTracking(true);
}

QVideoShowWidget::~QVideoShowWidget() {
  // No thread hands a picture to a view that is going away.
  m_incoming.close();
  {
    // Taking the lock waits for a showYUVImage call that is still copying; calls that get the lock
    // later see m_closing and leave without queueing anything.
    std::lock_guard<std::mutex> lock(m_yuvMutex);
    m_closing = true;
  }
  // Textures and programs can only be deleted while the context that owns them is current.
  makeCurrent();
  releaseGL();
  doneCurrent();
}

// Without a context initializeGL has not run, so there is nothing to delete and the GL functions
// are not resolved yet.
void QVideoShowWidget::releaseGL() {
  if (!context()) return;
  if (m_texture) glDeleteTextures(1, &m_texture);
  if (m_yuvTextures[0]) glDeleteTextures(3, m_yuvTextures);
  m_texture = 0;
  std::memset(m_yuvTextures, 0, sizeof m_yuvTextures);
  m_bgraProgram.reset();
  m_yuvProgram.reset();
}

bool QVideoShowWidget::showImage(unsigned char* data, unsigned width, unsigned height, unsigned stride) {
  m_incoming.put(data, static_cast<int>(width), static_cast<int>(height), static_cast<int>(stride),
                 [this] { QMetaObject::invokeMethod(this, "takeIncoming", Qt::QueuedConnection); });
  return true;
}

// Null planes store a 0 by 0 frame, which blanks the view. The chroma planes have half the rows:
// at height 480, Y copies 480 rows and U and V 240 each, padding included. A picture arriving
// before the last one was taken overwrites it, so a slow main thread skips pictures instead of
// queueing them.
bool QVideoShowWidget::showYUVImage(unsigned char** planes, unsigned width, unsigned height, int* strides) {
  std::lock_guard<std::mutex> lock(m_yuvMutex);
  if (m_closing) return true;
  YuvFrame& f = m_yuvIncoming;
  f.width = planes ? static_cast<int>(width) : 0;
  f.height = planes ? static_cast<int>(height) : 0;
  for (int i = 0; i < 3; ++i) {
    const int rows = i == 0 ? f.height : f.height / 2;
    f.strides[i] = planes ? strides[i] : 0;
    if (planes && planes[i])
      f.planes[i] = QByteArray(reinterpret_cast<const char*>(planes[i]), f.strides[i] * rows);
    else
      f.planes[i].clear();
  }
  // At most one takeIncomingYuv call is outstanding; it picks up whatever picture is newest when
  // it runs.
  if (!m_yuvPending) QMetaObject::invokeMethod(this, "takeIncomingYuv", Qt::QueuedConnection);
  m_yuvPending = true;
  return true;
}

void QVideoShowWidget::takeIncoming() {
  player::VideoFrame frame;
  if (m_incoming.take(&frame)) setFrame(&frame);
}

void QVideoShowWidget::takeIncomingYuv() {
  {
    std::lock_guard<std::mutex> lock(m_yuvMutex);
    // The swap moves the buffers without copying pixels, so the lock is held briefly. Clearing the
    // pending flag under the same lock ensures that a picture stored afterwards queues a new call.
    std::swap(m_yuv, m_yuvIncoming);
    m_yuvPending = false;
  }
  m_isYuv = true;
  m_dirty = true;
  if (m_yuv.width <= 0 || m_yuv.height <= 0 || m_yuv.planes[0].isEmpty()) m_imageWidth = m_imageHeight = 0;
  update();
}

// The caller's frame comes back holding the previously shown picture, since the two are swapped.
void QVideoShowWidget::setFrame(player::VideoFrame* frame) {
  std::swap(m_frame, *frame);
  m_isYuv = false;
  m_dirty = true;
  if (m_frame.isBlank()) m_imageWidth = m_imageHeight = 0;
  update();
}

void QVideoShowWidget::initializeGL() {
  initializeOpenGLFunctions();
  // A new context (the widget moved to another window) starts without
  // textures: the kept picture is uploaded again.
  m_texture = 0;
  std::memset(m_yuvTextures, 0, sizeof m_yuvTextures);
  // A zero size differs from that of any real picture, so the next upload allocates texture
  // storage in the new context.
  m_imageWidth = m_imageHeight = 0;
  m_dirty = true;
  m_bgraProgram = buildProgram(kBgraShader);
  m_yuvProgram = buildProgram(kYuvShader);
}

void QVideoShowWidget::resizeGL(int w, int h) { glViewport(0, 0, w, h); }

// Needs the context current, as it is when called from paintGL. A blank frame returns early and
// leaves the size at zero.
void QVideoShowWidget::uploadBgra() {
  const player::VideoFrame& f = m_frame;
  if (f.isBlank()) return;
  if (!m_texture) glGenTextures(1, &m_texture);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  // A wider stride also forces new storage, even at the same picture size, because whole rows are
  // uploaded and glTexSubImage2D rejects an area larger than the texture.
  if (f.width != m_imageWidth || f.height != m_imageHeight || f.stride > 4 * m_layout.powerWidth) {
    m_layout = player::bgraTextureLayout(f.width, f.height, f.stride);
    m_imageWidth = f.width;
    m_imageHeight = f.height;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Null data only reserves storage; the pixels follow in glTexSubImage2D, which later pictures
    // of the same size use alone.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_layout.powerWidth, m_layout.powerHeight, 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    ++m_allocations;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Whole rows, padding included; the scales cover the picture only.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f.stride / 4, f.height, GL_BGRA, GL_UNSIGNED_BYTE, f.pixels.constData());
  ++m_uploads;
}

void QVideoShowWidget::uploadYuv() {
  const YuvFrame& f = m_yuv;
  if (f.width <= 0 || f.height <= 0 || f.planes[0].isEmpty()) return;
  if (!m_yuvTextures[0]) glGenTextures(3, m_yuvTextures);
  // The chroma textures are half as wide as the Y texture: with a powerWidth of 1024, a U or V
  // stride above 512 needs new storage.
  const bool realloc = f.width != m_imageWidth || f.height != m_imageHeight || f.strides[0] > m_layout.powerWidth ||
                       f.strides[1] > m_layout.powerWidth / 2 || f.strides[2] > m_layout.powerWidth / 2;
  if (realloc) {
    m_layout = player::yuvTextureLayout(f.width, f.height, f.strides);
    m_imageWidth = f.width;
    m_imageHeight = f.height;
    ++m_allocations;
  }
  // Strides are counted in single bytes here and need not be multiples of 4; the default alignment
  // would make GL skip bytes at row ends and skew the plane. The default is restored after the
  // loop.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 0; i < 3; ++i) {
    const int shift = i == 0 ? 0 : 1;
    glBindTexture(GL_TEXTURE_2D, m_yuvTextures[i]);
    if (realloc) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, m_layout.powerWidth >> shift, m_layout.powerHeight >> shift, 0,
                   GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    }
    if (!f.planes[i].isEmpty())
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f.strides[i], f.height >> shift, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                      f.planes[i].constData());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  ++m_uploads;
}

void QVideoShowWidget::paintGL() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // A repaint without a new picture, such as after a resize, draws the existing textures again
  // without uploading.
  if (m_dirty) {
    m_isYuv ? uploadYuv() : uploadBgra();
    m_dirty = false;
  }
  if (m_imageWidth == 0 || m_imageHeight == 0) return;
  QOpenGLShaderProgram* program = m_isYuv ? m_yuvProgram.get() : m_bgraProgram.get();
  if (!program || !program->bind()) return;
  const float ws = m_layout.widthScale, hs = m_layout.heightScale;
  // The picture's first row at the top; the quad fills the view.
  const GLfloat vertices[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  // Pairs with the vertices in order, bottom left first. With scales of 0.625 and 0.75, the bottom
  // left corner samples (0, 0.75) and the top right (0.625, 0), so texture row 0 appears at the
  // top and the unused part of the texture stays out of view.
  const GLfloat coords[] = {0, hs, ws, hs, 0, 0, ws, 0};
  if (m_isYuv) {
    const char* names[3] = {"SamplerY", "SamplerU", "SamplerV"};
    for (int i = 0; i < 3; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, m_yuvTextures[i]);
      program->setUniformValue(names[i], i);
    }
    // Unit 0 must be active again on leaving, because the upload methods bind their textures
    // without choosing a unit.
    glActiveTexture(GL_TEXTURE0);
  } else {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    program->setUniformValue("Sampler", 0);
  }
  program->enableAttributeArray(0);
  program->enableAttributeArray(1);
  // The arrays are read from this function's stack when glDrawArrays runs, so they must stay alive
  // until then; the attributes are disabled afterwards so that no pointer to them remains in use.
  program->setAttributeArray(0, GL_FLOAT, vertices, 2);
  program->setAttributeArray(1, GL_FLOAT, coords, 2);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program->disableAttributeArray(0);
  program->disableAttributeArray(1);
  program->release();
}
