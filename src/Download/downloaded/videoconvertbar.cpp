/*
 * Shows one media file as a list row and runs its conversion from there. The buttons only ask the
 * job to act; the job's state signal comes back to onJobState, which reduces it to the row's own
 * state and has setConvertState show the matching controls. Progress takes a separate signal to
 * the bar. The job holds its own source path, so the row hands it over whenever the file is set or
 * renamed.
 */
#include "videoconvertbar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>

#include "Preferences/preferences.h"
#include "common/mouseimagewidget.h"
#include "common/qianyutil.h"
#include "common/prompter.h"
#include "common/qimagebutton.h"
#include "common/qsliderctrl.h"
#include "common/retractlabel.h"
#include "downedvideoinfowidget.h"
#include "listedfilekind.h"
#include "mediafileinfo.h"

namespace {
QString image(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }
}  // namespace

// Creates the child widgets at starting positions; placeControls and setBarHeightMAX move the
// conversion controls later. Convert and cancel share one place, as do pause and continue, which
// works because setConvertState never shows both of a pair.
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
  setListTextColour(m_labVideoName, QColor(38, 55, 60));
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
  setListTextColour(m_labelFormatTo, QColor(159, 164, 165));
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
  // Comes last because it sets texts on the widgets created above.
  retranslateUi(form);
}

void Ui_VideoConvertBar::retranslateUi(QWidget* form) {
  auto tr = [](const char* text) { return QCoreApplication::translate("VideoConvertBar", text); };
  form->setWindowTitle(tr("Form"));
  m_btnClose->setText(tr("close"));
  // The qualified call goes straight to QLabel's setText, past any version RetractLabel has of its
  // own.
  m_labVideoName->QLabel::setText(tr("VideoName"));
  m_btnEdit->setText(tr("T"));
  m_btnConvert->setText(tr("convert"));
  m_labelFormatTo->setText(tr("TextLabel"));
  m_btnPause->setText(tr("PushButton"));
  m_btnPaly->setText(tr("PushButton"));
  m_labSucessImage->setText(tr("TextLabel"));
  m_btnStop->setText(tr("cancel"));
}

// The job starts without a file; fileTaken gives it the path. The order in the body matters:
// setupUi creates the widgets that all the following calls use.
VideoConvertBar::VideoConvertBar(QWidget* parent) : MediaListRow(parent), m_job(QString()) {
  // Registered by name so that the type can be carried by queued signals.
  qRegisterMetaType<QConvertMouseState>("QConvertMouseState");
  setupUi(this);
  useParts({m_videoIconWidget, m_labVideoName, m_btnEdit, m_btnClose, m_infoWidget});
  Initbtn();
  Initlabel();
  InitConnect();
  setFixedHeight(98);
}

void VideoConvertBar::Initbtn() {
  m_btnConvert->setBtnImage(image("button_Convet.png"));
  m_btnPause->setBtnImage(image("1Stop_BTN.png"));
  m_btnPaly->setBtnImage(image("1Play_BTN.png"));
  m_btnStop->setBtnImage(image("button_Cancel_1.png"));
  // Together with what Initlabel hides, this gives the idle look before any state has been
  // reported.
  for (QImageButton* b : {m_btnPause, m_btnPaly, m_btnStop}) b->hide();
}

void VideoConvertBar::Initlabel() {
  m_labSucessImage->setPixmap(QPixmap(image("sure_icon.png")));
  m_labSucessImage->hide();
  m_labelFormatTo->hide();
  // Kept before a failure can colour the label: StartToConvertVideo restores this palette, and the
  // failure colours are built on a copy of it.
  m_formatToPalette = m_labelFormatTo->palette();
  m_progressBar->setBottomImage(image("line_else.png"));
  m_progressBar->setTopImage(image("line_contacts.png"));
  m_progressBar->setCircle(true);
  m_progressBar->setCircleLenght(7);
  m_progressBar->setEnabledPull(false);
  m_progressBar->setShowValue(true);
  m_progressBar->hide();
}

// The convert button does not start anything by itself: it emits emitConvert, and the conversion
// begins when StartToConvertVideo is called with a format. The job's converted signal is likewise
// passed on as the row's own.
void VideoConvertBar::InitConnect() {
  connect(m_btnClose, SIGNAL(clicked()), this, SLOT(OnBtnDelete()));
  connect(m_btnConvert, SIGNAL(clicked()), this, SIGNAL(emitConvert()));
  connect(m_btnStop, SIGNAL(clicked()), this, SLOT(OnCancelConvert()));
  connect(m_btnPause, SIGNAL(clicked()), this, SLOT(OnPauseConvert()));
  connect(m_btnPaly, SIGNAL(clicked()), this, SLOT(OnContinueConvert()));
  connect(&m_job, &ConversionJob::stateChanged, this, &VideoConvertBar::onJobState);
  connect(&m_job, &ConversionJob::progressChanged, this, &VideoConvertBar::onJobProgress);
  connect(&m_job, SIGNAL(converted(QString)), this, SIGNAL(emitConvertedVideo(QString)));
}

void VideoConvertBar::fileTaken(const QString& path) { m_job.setSourcePath(path); }

// The base class goes first, as placeControls then asks isLarge(). The bar must be moved before it
// is fitted, because its width is worked out from its x: in a row 838 wide it gets 838 - 250 - 150
// = 438 pixels in the large form and 838 - 250 - 300 = 288 in the small one.
void VideoConvertBar::setBarHeightMAX(bool large) {
  MediaListRow::setBarHeightMAX(large);
  placeControls();
  m_progressBar->move(large ? QPoint(150, 47) : QPoint(300, 17));
  fitProgressBar();
}

// The conversion controls keep to the right edge, on the line of the row's form.
void VideoConvertBar::placeControls() {
  const int W = width();
  const int y = isLarge() ? 40 : 12;
  // In a row 838 wide this is x = 628, so the 75 pixel button ends at 703, clear of the success
  // mark at 718 and the pause button at 758.
  m_btnConvert->move(W - 210, y);
  m_btnStop->move(W - 210, y);
  m_btnPause->move(W - 80, y);
  m_btnPaly->move(W - 80, y);
  m_labSucessImage->move(W - 120, y);
}

void VideoConvertBar::fitProgressBar() {
  const int barWidth = width() - 250 - m_progressBar->x();
  // Every paint comes through here, so an unchanged width must leave the bar alone.
  if (barWidth == m_progressBar->width()) return;
  m_progressBar->setWidth(barWidth);
  // The fill is measured in pixels when the value is set: measure it again.
  m_progressBar->setValue(m_progressBar->getValue());
}

void VideoConvertBar::StartToConvertVideo(QString FormatName) {
  // A running or paused conversion is not started over; cancelling it comes first.
  if (m_convertState == Converting || m_convertState == Paused) return;
  // The file may have gone or changed kind while the format was chosen: the
  // user is told what it is rather than that the conversion failed.
  const QString refusal = listedfile::refusal(getVideoPath(), QStringLiteral("converted"));
  if (!refusal.isEmpty()) {
    prompter()->showMessage(refusal);
    return;
  }
  // The traces of an earlier failure are cleared before the start, so that a failure reported
  // during it is not wiped out again.
  m_labelFormatTo->setToolTip(QString());
  m_labelFormatTo->setPalette(m_formatToPalette);
  setToolTip(QString());
  // On false the label's text stays as it was; the extensions are asked of the job only after it
  // has accepted the start.
  if (!m_job.start(FormatName, Preferences::s_ConvertPath)) return;
  m_labelFormatTo->setText(QString("%1 --> %2").arg(m_job.sourceExtension(), m_job.targetExtension()));
  fitFormatLabel();
}

void VideoConvertBar::fitFormatLabel() {
  // As tall as the font in use needs: a font standing in for Arial can be
  // taller than the drawn 20 pixels.
  m_labelFormatTo->resize(m_labelFormatTo->width(), qMax(20, m_labelFormatTo->sizeHint().height()));
}

// Brings the job's six states down to the row's four: a cancelled or failed job leaves the row
// idle, so it can be started again.
void VideoConvertBar::onJobState(ConversionState state) {
  switch (state) {
    case ConversionState::Converting: m_convertState = Converting; break;
    case ConversionState::Paused: m_convertState = Paused; break;
    case ConversionState::Done: m_convertState = Finished; break;
    case ConversionState::Idle:
    case ConversionState::Cancelled:
    case ConversionState::Failed: m_convertState = Idle; break;
  }
  // Only these two empty the bar; a finished conversion leaves its last value.
  if (state == ConversionState::Cancelled || state == ConversionState::Failed) m_progressBar->setValue(0);
  // Has to run before the failure is shown: the idle look hides the format label, and the block
  // below makes it visible again.
  setConvertState();
  if (state == ConversionState::Failed) {
    // The failure stays on the row until the next start.
    m_labelFormatTo->setText(QStringLiteral("Conversion failed"));
    m_labelFormatTo->setToolTip(m_job.failure());
    QPalette failed = m_formatToPalette;
    // The disabled group keeps its normal colour.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
      failed.setColor(g, QPalette::WindowText, QColor(200, 60, 50));
    m_labelFormatTo->setPalette(failed);
    fitFormatLabel();
    m_labelFormatTo->show();
    // The small row has no room for the line: the whole row tells it.
    setToolTip(QStringLiteral("Conversion failed: ") + m_job.failure());
  }
}

void VideoConvertBar::onJobProgress(float percent) { m_progressBar->setValue(percent); }

void VideoConvertBar::UpdataTime() { m_job.poll(); }

// These three leave the row's state alone; the buttons change only once the job reports its new
// state.
void VideoConvertBar::OnPauseConvert() { m_job.pause(); }
void VideoConvertBar::OnContinueConvert() { m_job.resume(); }
void VideoConvertBar::OnCancelConvert() { m_job.cancel(); }

void VideoConvertBar::OnBtnDelete() {
  // The run ends before the list is asked; should the list's confirmation be
  // declined, the row simply stands idle again.
  m_job.cancel();
  emit emitDelete();
}

// Shows or hides the controls for the current state. The state is the index into the table, so the
// table's rows must keep the order of the enum: idle, converting, paused, finished. The range
// check keeps any other value from reading outside it.
void VideoConvertBar::setConvertState() {
  if (m_convertState < Idle || m_convertState > Finished) return;
  struct Look {
    bool info, progress, formatTo, convert, stop, pause, play, success, editEnabled;
  };
  // Columns follow the fields of Look. The second and third rows differ only in offering pause or
  // continue, the first and last only in the success mark.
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
  // The edit button is disabled rather than hidden, in the same two states in which canRename
  // refuses.
  m_btnEdit->setEnabled(l.editEnabled);
}

bool VideoConvertBar::canRename() const { return m_convertState != Converting && m_convertState != Paused; }

// Without this the next start would still look for the file under its old name.
void VideoConvertBar::fileRenamed(const QString&, const QString& newPath) {
  m_job.setSourcePath(newPath);
}

// Placing the controls at each paint makes them follow the row's width without a resize handler
// here. It settles at once: once the places and the bar's width fit, the calls change nothing.
void VideoConvertBar::paintEvent(QPaintEvent* e) {
  MediaListRow::paintEvent(e);
  placeControls();
  fitProgressBar();
}
