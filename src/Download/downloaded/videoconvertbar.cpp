#include "videoconvertbar.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "Preferences/preferences.h"
#include "common/mouseimagewidget.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qsliderctrl.h"
#include "common/retractlabel.h"
#include "downedvideoinfowidget.h"
#include "listactions.h"
#include "mediafileinfo.h"
#include "mediafilenames.h"
#include "medialistfile.h"

namespace {
QString image(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }

void setTextColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) p.setColor(g, QPalette::WindowText, colour);
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  w->setPalette(p);
}

// One quarter of a four-frame background strip, stretched over the row.
void paintStripFrame(QPainter& painter, const QPixmap* strip, int state, const QRect& target) {
  if (!strip || strip->isNull()) return;
  const int q = strip->width() / 4;
  const int frame = state >= 0 && state <= 2 ? state : 0;
  painter.drawPixmap(target, *strip, QRect(frame * q, 0, q, strip->height()));
}
}  // namespace

void Ui_VideoConvertBar::setupUi(QWidget* form) {
  if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("VideoConvertBar"));
  form->resize(838, 310);
  m_btnClose = new QImageButton(form);
  m_btnClose->setObjectName(QStringLiteral("m_btnClose"));
  m_btnClose->setGeometry(QRect(630, 0, 75, 23));
  m_videoIconWidget = new MouseImageWidget(form);
  m_videoIconWidget->setObjectName(QStringLiteral("m_videoIconWidget"));
  m_videoIconWidget->setGeometry(QRect(30, 10, 71, 91));
  m_videoIconWidget->setMouseTracking(true);
  m_labVideoName = new RetractLabel(form);
  m_labVideoName->setObjectName(QStringLiteral("m_labVideoName"));
  m_labVideoName->setGeometry(QRect(150, 12, 361, 22));
  m_labVideoName->setFixedHeight(22);
  QFont nameFont(QStringLiteral("Tahoma"));
  nameFont.setPointSize(10);
  nameFont.setBold(true);
  m_labVideoName->setFont(nameFont);
  setTextColour(m_labVideoName, QColor(38, 55, 60));
  m_labVideoName->setFrameShape(QFrame::NoFrame);
  m_labVideoName->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_btnEdit = new QImageButton(form);
  m_btnEdit->setObjectName(QStringLiteral("m_btnEdit"));
  m_btnEdit->setGeometry(QRect(590, 12, 22, 22));
  m_btnEdit->setFixedSize(22, 22);
  m_btnConvert = new QImageButton(form);
  m_btnConvert->setObjectName(QStringLiteral("m_btnConvert"));
  m_btnConvert->setGeometry(QRect(630, 40, 75, 23));
  m_infoWidget = new DownedVideoinfoWidget(form);
  m_infoWidget->setObjectName(QStringLiteral("m_infoWidget"));
  m_infoWidget->setGeometry(QRect(150, 37, 301, 31));
  m_infoWidget->setFixedHeight(31);
  m_labelFormatTo = new QLabel(form);
  m_labelFormatTo->setObjectName(QStringLiteral("m_labelFormatTo"));
  m_labelFormatTo->setGeometry(QRect(150, 68, 151, 20));
  QFont formatFont = m_labelFormatTo->font();
  formatFont.setPointSize(10);
  m_labelFormatTo->setFont(formatFont);
  setTextColour(m_labelFormatTo, QColor(159, 164, 165));
  m_progressBar = new qSliderCtrl(form);
  m_progressBar->setObjectName(QStringLiteral("m_progressBar"));
  m_progressBar->setGeometry(QRect(150, 45, 361, 14));
  m_progressBar->setFixedHeight(14);
  m_btnPause = new QImageButton(form);
  m_btnPause->setObjectName(QStringLiteral("m_btnPause"));
  m_btnPause->setGeometry(QRect(780, 40, 21, 23));
  m_btnPaly = new QImageButton(form);
  m_btnPaly->setObjectName(QStringLiteral("m_btnPaly"));
  m_btnPaly->setGeometry(QRect(780, 40, 21, 23));
  m_labSucessImage = new QLabel(form);
  m_labSucessImage->setObjectName(QStringLiteral("m_labSucessImage"));
  m_labSucessImage->setGeometry(QRect(720, 40, 21, 21));
  m_btnStop = new QImageButton(form);
  m_btnStop->setObjectName(QStringLiteral("m_btnStop"));
  m_btnStop->setGeometry(QRect(630, 40, 75, 23));
  retranslateUi(form);
}

void Ui_VideoConvertBar::retranslateUi(QWidget* form) {
  auto tr = [](const char* text) { return QCoreApplication::translate("VideoConvertBar", text); };
  form->setWindowTitle(tr("Form"));
  m_btnClose->setText(tr("close"));
  m_labVideoName->QLabel::setText(tr("VideoName"));
  m_btnEdit->setText(tr("T"));
  m_btnConvert->setText(tr("convert"));
  m_labelFormatTo->setText(tr("TextLabel"));
  m_btnPause->setText(tr("PushButton"));
  m_btnPaly->setText(tr("PushButton"));
  m_labSucessImage->setText(tr("TextLabel"));
  m_btnStop->setText(tr("cancel"));
}

VideoConvertBar::VideoConvertBar(QWidget* parent)
    : QWidget(parent), m_job(QString()), m_prompter(silentPrompter()) {
  qRegisterMetaType<QConvertMouseState>("QConvertMouseState");
  setupUi(this);
  setMouseTracking(true);
  Initbtn();
  Initlabel();
  InitPixmap();
  InitConnect();
  setFixedHeight(98);
}

VideoConvertBar::~VideoConvertBar() {
  delete m_largeBackground;
  delete m_smallBackground;
}

void VideoConvertBar::Initbtn() {
  m_btnClose->setBtnImage(image("Close_btn.png"));
  m_btnEdit->setBtnImage(image("BTN_T.png"));
  m_btnEdit->setToolTip(QStringLiteral("Edit"));
  m_btnConvert->setBtnImage(image("button_Convet.png"));
  m_btnPause->setBtnImage(image("1Stop_BTN.png"));
  m_btnPaly->setBtnImage(image("1Play_BTN.png"));
  m_btnStop->setBtnImage(image("button_Cancel_1.png"));
  for (QWidget* w : {static_cast<QWidget*>(m_btnClose), static_cast<QWidget*>(m_btnEdit),
                     static_cast<QWidget*>(m_btnPause), static_cast<QWidget*>(m_btnPaly),
                     static_cast<QWidget*>(m_btnStop)})
    w->hide();
}

void VideoConvertBar::Initlabel() {
  m_labSucessImage->setPixmap(QPixmap(image("sure_icon.png")));
  m_labSucessImage->hide();
  m_labelFormatTo->hide();
  m_formatToPalette = m_labelFormatTo->palette();
  m_infoWidget->setHiddenTop(false);
  m_progressBar->setBottomImage(image("line_else.png"));
  m_progressBar->setTopImage(image("line_contacts.png"));
  m_progressBar->setCircle(true);
  m_progressBar->setCircleLenght(7);
  m_progressBar->setEnabledPull(false);
  m_progressBar->setShowValue(true);
  m_progressBar->hide();
}

void VideoConvertBar::InitPixmap() {
  m_largeBackground = new QPixmap(image("Videoprogress_bg.png"));
  m_smallBackground = new QPixmap(image("small_Videoprogress_bg.png"));
}

void VideoConvertBar::InitConnect() {
  connect(m_btnClose, SIGNAL(clicked()), this, SLOT(OnBtnDelete()));
  connect(m_btnConvert, SIGNAL(clicked()), this, SIGNAL(emitConvert()));
  connect(m_btnEdit, SIGNAL(clicked()), this, SLOT(OnBtnEdit()));
  connect(m_labVideoName, SIGNAL(emitChangeName()), this, SLOT(ChangeName()));
  connect(m_videoIconWidget, SIGNAL(emitMouseRelease()), this, SLOT(VideoStartPlay()));
  connect(m_btnStop, SIGNAL(clicked()), this, SLOT(OnCancelConvert()));
  connect(m_btnPause, SIGNAL(clicked()), this, SLOT(OnPauseConvert()));
  connect(m_btnPaly, SIGNAL(clicked()), this, SLOT(OnContinueConvert()));
  connect(&m_job, &ConversionJob::stateChanged, this, &VideoConvertBar::onJobState);
  connect(&m_job, &ConversionJob::progressChanged, this, &VideoConvertBar::onJobProgress);
  connect(&m_job, SIGNAL(converted(QString)), this, SIGNAL(emitConvertedVideo(QString)));
}

void VideoConvertBar::setPrompter(Prompter* prompter) { m_prompter = prompter ? prompter : silentPrompter(); }

void VideoConvertBar::setVideoPath(QString path) {
  m_sourcePath = path;
  m_job.setSourcePath(path);

  const MediaFacts facts = readMediaFacts(path, kInfoEveryStream);
  m_fileName = facts.info.name;
  m_labVideoName->setText(m_fileName);
  m_infoWidget->setTime(durationText(facts.info.duration));
  m_infoWidget->setSize(sizeText(facts.fileSize));
  m_infoWidget->setFormat(facts.info.format);
  m_infoWidget->setResolution(resolutionText(facts.info.width, facts.info.height));
  m_thumbnail = facts.thumbnail;
  m_videoIconWidget->setAllImage(image("Video_icon.png"), m_thumbnail.isNull() ? nullptr : &m_thumbnail,
                                 image("PLAY_BTN_play.png"));
}

void VideoConvertBar::setMouseState(QConvertMouseState state) {
  m_mouseState = state;
  repaint();
}

void VideoConvertBar::setBarHeightMAX(bool large) {
  m_large = large;
  setFixedHeight(large ? 98 : 47);
  m_infoWidget->setHiddenTop(!large);
  const int W = width();
  const int y = large ? 40 : 12;
  m_btnConvert->move(W - 210, y);
  m_btnStop->move(W - 210, y);
  m_btnPause->move(W - 80, y);
  m_btnPaly->move(W - 80, y);
  m_labSucessImage->move(W - 120, y);
  m_infoWidget->move(large ? QPoint(150, 37) : QPoint(300, 8));
  m_progressBar->move(large ? QPoint(150, 47) : QPoint(300, 17));
  m_videoIconWidget->setMAX(large);
  m_videoIconWidget->move(m_videoIconWidget->x(), large ? 10 : 5);
  m_labVideoName->move(large ? 150 : 100, m_labVideoName->y());
  fitProgressBar();
}

void VideoConvertBar::fitProgressBar() {
  const int barWidth = width() - 250 - m_progressBar->x();
  if (barWidth == m_progressBar->width()) return;
  m_progressBar->setWidth(barWidth);
  // The fill is measured in pixels when the value is set: measure it again.
  m_progressBar->setValue(m_progressBar->getValue());
}

void VideoConvertBar::StartToConvertVideo(QString FormatName) {
  if (m_convertState == Converting || m_convertState == Paused) return;
  m_labelFormatTo->setToolTip(QString());
  m_labelFormatTo->setPalette(m_formatToPalette);
  setToolTip(QString());
  if (!m_job.start(FormatName, Preferences::s_ConvertPath)) return;
  m_labelFormatTo->setText(QString("%1 --> %2").arg(m_job.sourceExtension(), m_job.targetExtension()));
}

void VideoConvertBar::onJobState(ConversionState state) {
  switch (state) {
    case ConversionState::Converting: m_convertState = Converting; break;
    case ConversionState::Paused: m_convertState = Paused; break;
    case ConversionState::Done: m_convertState = Finished; break;
    case ConversionState::Idle:
    case ConversionState::Cancelled:
    case ConversionState::Failed: m_convertState = Idle; break;
  }
  if (state == ConversionState::Cancelled || state == ConversionState::Failed) m_progressBar->setValue(0);
  setConvertState();
  if (state == ConversionState::Failed) {
    // The failure stays on the row until the next start.
    m_labelFormatTo->setText(QStringLiteral("Conversion failed"));
    m_labelFormatTo->setToolTip(m_job.failure());
    QPalette failed = m_formatToPalette;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
      failed.setColor(g, QPalette::WindowText, QColor(200, 60, 50));
    m_labelFormatTo->setPalette(failed);
    m_labelFormatTo->show();
    // The small row has no room for the line: the whole row tells it.
    setToolTip(QStringLiteral("Conversion failed: ") + m_job.failure());
  }
}

void VideoConvertBar::onJobProgress(float percent) { m_progressBar->setValue(percent); }

void VideoConvertBar::UpdataTime() { m_job.poll(); }

void VideoConvertBar::OnPauseConvert() { m_job.pause(); }
void VideoConvertBar::OnContinueConvert() { m_job.resume(); }
void VideoConvertBar::OnCancelConvert() { m_job.cancel(); }

void VideoConvertBar::OnBtnDelete() {
  // The run ends before the list is asked; should the list's confirmation be
  // declined, the row simply stands idle again.
  m_job.cancel();
  emit emitDelete();
}

void VideoConvertBar::setConvertState() {
  if (m_convertState < Idle || m_convertState > Finished) return;
  struct Look {
    bool info, progress, formatTo, convert, stop, pause, play, success, editEnabled;
  };
  static const Look looks[] = {
      {true, false, false, true, false, false, false, false, true},
      {false, true, true, false, true, true, false, false, false},
      {false, true, true, false, true, false, true, false, false},
      {true, false, false, true, false, false, false, true, true},
  };
  const Look& l = looks[m_convertState];
  m_infoWidget->setVisible(l.info);
  m_progressBar->setVisible(l.progress);
  m_labelFormatTo->setVisible(l.formatTo);
  m_btnConvert->setVisible(l.convert);
  m_btnStop->setVisible(l.stop);
  m_btnPause->setVisible(l.pause);
  m_btnPaly->setVisible(l.play);
  m_labSucessImage->setVisible(l.success);
  m_btnEdit->setEnabled(l.editEnabled);
}

void VideoConvertBar::OnBtnEdit() {
  if (m_convertState == Converting || m_convertState == Paused) return;
  m_labVideoName->setCanEditText(true);
}

void VideoConvertBar::ChangeName() {
  const QString oldPath = m_sourcePath;
  QString newPath;
  const mediafiles::RenameResult result = mediafiles::renameFile(oldPath, m_labVideoName->getName(), &newPath);
  if (result != mediafiles::RenameResult::Renamed) {
    m_labVideoName->setText(m_fileName);
    const QString message = mediafiles::renameMessage(result);
    if (!message.isEmpty()) m_prompter->showMessage(message);
    return;
  }
  m_sourcePath = newPath;
  m_job.setSourcePath(newPath);
  m_fileName = fileNameOf(newPath);
  m_labVideoName->setText(m_fileName);
  MediaListFile(MediaListFile::downloadedListPath(), true).replacePath(oldPath, newPath, m_url);
}

void VideoConvertBar::VideoStartPlay() {
  if (QFileInfo(m_sourcePath).isFile()) emit emitVideoPlay(m_sourcePath);
}

void VideoConvertBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int W = width();
  paintStripFrame(painter, m_large ? m_largeBackground : m_smallBackground, m_mouseState, rect());
  m_btnClose->move(W - m_btnClose->width() - 9, 7);
  m_btnConvert->move(W - 210, m_btnConvert->y());
  m_btnStop->move(W - 210, m_btnStop->y());
  m_btnPause->move(W - 80, m_btnPause->y());
  m_btnPaly->move(W - 80, m_btnPaly->y());
  fitProgressBar();
  m_labSucessImage->move(W - 120, m_large ? 40 : 12);
  m_labVideoName->resize(m_large ? W - 400 : 170, m_labVideoName->height());
  // Laid out again for the new width; not while the name is being edited.
  if (!m_fileName.isEmpty() && !(m_labVideoName->editor() && m_labVideoName->editor()->isVisible()))
    m_labVideoName->setText(m_fileName);
  m_btnEdit->move((m_large ? 160 : 110) + m_labVideoName->getTextWidth(), m_btnEdit->y());
}

void VideoConvertBar::mousePressEvent(QMouseEvent* e) {
  if (m_mouseState != 2) {
    m_mouseState = 2;
    repaint();
  }
  emit emitMousePress();
  if (e->button() == Qt::RightButton) emit emitshowTreeMenu();
}

void VideoConvertBar::enterEvent(QEvent*) {
  m_btnClose->show();
  m_btnEdit->show();
  if (m_mouseState == 0) {
    m_mouseState = 1;
    repaint();
  }
  setCursor(Qt::ArrowCursor);
}

void VideoConvertBar::leaveEvent(QEvent*) {
  m_btnClose->hide();
  m_btnEdit->hide();
  if (m_mouseState == 1) {
    m_mouseState = 0;
    repaint();
  }
}
