#pragma once
// The picture widget of the video view: an OpenGL widget that keeps one
// texture per picture size and refills it for each new picture. Pictures may
// be handed over from any thread (they are copied there); uploading and
// drawing happen on the main thread. A widget that is being destroyed takes
// no more pictures.
#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <memory>
#include <mutex>

#include "Videoplayer/framemailbox.h"
#include "Videoplayer/playerrules.h"

class QOpenGLShaderProgram;

class QVideoShowWidget : public QOpenGLWidget, protected QOpenGLFunctions {
  Q_OBJECT

 public:
  explicit QVideoShowWidget(QWidget* parent = nullptr);
  ~QVideoShowWidget() override;

  // Any thread: copies a BGRA picture (null data blanks the view).
  bool showImage(unsigned char* data, unsigned width, unsigned height, unsigned stride);
  // Any thread: copies the three planes of a YUV 4:2:0 picture.
  bool showYUVImage(unsigned char** planes, unsigned width, unsigned height, int* strides);
  // Main thread: takes a picture already copied (its buffer is swapped in).
  void setFrame(player::VideoFrame* frame);

  // What the view holds now, for the tests.
  const player::TextureLayout& textureLayout() const { return m_layout; }
  int uploads() const { return m_uploads; }
  int allocations() const { return m_allocations; }

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;

 private slots:
  void takeIncoming();
  void takeIncomingYuv();

 private:
  struct YuvFrame {
    QByteArray planes[3];
    int strides[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
  };
  void uploadBgra();
  void uploadYuv();
  void releaseGL();

  // Any thread.
  player::FrameMailbox m_incoming;
  std::mutex m_yuvMutex;
  YuvFrame m_yuvIncoming;
  bool m_yuvPending = false;
  bool m_closing = false;

  // Main thread.
  player::VideoFrame m_frame;  // kept so a new GL context can show it again
  YuvFrame m_yuv;
  bool m_isYuv = false;
  bool m_dirty = false;
  player::TextureLayout m_layout;
  int m_imageWidth = 0;
  int m_imageHeight = 0;
  int m_uploadedStride = 0;
  GLuint m_texture = 0;
  GLuint m_yuvTextures[3] = {0, 0, 0};
  std::unique_ptr<QOpenGLShaderProgram> m_bgraProgram;
  std::unique_ptr<QOpenGLShaderProgram> m_yuvProgram;
  int m_uploads = 0;
  int m_allocations = 0;
};
