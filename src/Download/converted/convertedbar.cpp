#include "convertedbar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "Download/downloaded/downedvideoinfowidget.h"
#include "Download/downloaded/mediafileinfo.h"
#include "Download/downloaded/mediafilenames.h"
#include "Download/downloaded/medialistfile.h"
#include "common/mouseimagewidget.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/retractlabel.h"

namespace {
QString image(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }
}  // namespace

void Ui_ConvertedBar::setupUi(QWidget* form) {
  if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("ConvertedBar"));
  form->resize(733, 97);
  m_videoIconWidget = new MouseImageWidget(form);
  m_videoIconWidget->setObjectName(QStringLiteral("m_videoIconWidget"));
  m_videoIconWidget->setGeometry(QRect(30, 10, 101, 80));
  m_labVideoName = new RetractLabel(form);
  m_labVideoName->setObjectName(QStringLiteral("m_labVideoName"));
  m_labVideoName->setGeometry(QRect(150, 12, 411, 22));
  QFont nameFont(QStringLiteral("Tahoma"));
  nameFont.setPointSize(10);
  nameFont.setBold(true);
  m_labVideoName->setFont(nameFont);
  QPalette p = m_labVideoName->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
    p.setColor(g, QPalette::WindowText, QColor(38, 55, 60));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  m_labVideoName->setPalette(p);
  m_btnEdit = new QImageButton(form);
  m_btnEdit->setObjectName(QStringLiteral("m_btnEdit"));
  m_btnEdit->setGeometry(QRect(590, 12, 22, 22));
  m_btnClose = new QImageButton(form);
  m_btnClose->setObjectName(QStringLiteral("m_btnClose"));
  m_btnClose->setGeometry(QRect(700, 0, 31, 23));
  m_infoWidget = new DownedVideoinfoWidget(form);
  m_infoWidget->setObjectName(QStringLiteral("m_infoWidget"));
  m_infoWidget->setGeometry(QRect(150, 37, 301, 31));
  m_infoWidget->setFixedHeight(31);
  retranslateUi(form);
}

void Ui_ConvertedBar::retranslateUi(QWidget* form) {
  auto tr = [](const char* text) { return QCoreApplication::translate("ConvertedBar", text); };
  form->setWindowTitle(tr("Form"));
  m_labVideoName->QLabel::setText(tr("TextLabel"));
  m_btnEdit->setText(tr("PushButton"));
  m_btnClose->setText(tr("PushButton"));
}

ConvertedBar::ConvertedBar(QWidget* parent) : QWidget(parent), m_prompter(silentPrompter()) {
  qRegisterMetaType<QConvertedMouseState>("QConvertedMouseState");
  setupUi(this);
  setMouseTracking(true);
  setFixedHeight(98);
  m_btnClose->setBtnImage(image("Close_btn.png"));
  m_btnEdit->setBtnImage(image("BTN_T.png"));
  m_btnEdit->setToolTip(QStringLiteral("Edit"));
  m_btnClose->hide();
  m_btnEdit->hide();
  m_infoWidget->setHiddenTop(false);
  m_largeBackground = new QPixmap(image("Videoprogress_bg.png"));
  m_smallBackground = new QPixmap(image("small_Videoprogress_bg.png"));
  connect(m_btnClose, SIGNAL(clicked()), this, SIGNAL(emitDelete()));
  connect(m_videoIconWidget, SIGNAL(emitMouseRelease()), this, SLOT(VideoStartPlay()));
  connect(m_btnEdit, SIGNAL(clicked()), this, SLOT(OnBtnEdit()));
  connect(m_labVideoName, SIGNAL(emitChangeName()), this, SLOT(ChangeName()));
}

ConvertedBar::~ConvertedBar() {
  delete m_largeBackground;
  delete m_smallBackground;
}

void ConvertedBar::setPrompter(Prompter* prompter) { m_prompter = prompter ? prompter : silentPrompter(); }

void ConvertedBar::SetVideoPath(QString path) {
  m_path = path;
  const MediaFacts facts = readMediaFacts(path, kInfoVideoAndAudio);
  m_name = facts.info.name;
  m_labVideoName->setText(m_name);
  m_infoWidget->setTime(durationText(facts.info.duration));
  m_infoWidget->setSize(sizeText(facts.fileSize));
  m_infoWidget->setFormat(facts.info.format);
  m_infoWidget->setResolution(resolutionText(facts.info.width, facts.info.height));
  m_thumbnail = facts.thumbnail;
  m_videoIconWidget->setAllImage(image("Video_icon.png"), m_thumbnail.isNull() ? nullptr : &m_thumbnail,
                                 image("PLAY_BTN_play.png"));
}

void ConvertedBar::setNameLabelText(QString path) {
  m_path = path;
  m_name = fileNameOf(path);
  m_labVideoName->setText(m_name);
}

void ConvertedBar::setBarHeightMAX(bool large) {
  m_large = large;
  setFixedHeight(large ? 98 : 47);
  m_infoWidget->setHiddenTop(!large);
  m_infoWidget->move(large ? QPoint(150, 37) : QPoint(300, 8));
  m_videoIconWidget->setMAX(large);
  m_videoIconWidget->move(m_videoIconWidget->x(), large ? 10 : 5);
  m_labVideoName->move(large ? 150 : 100, m_labVideoName->y());
}

void ConvertedBar::setMouseState(QConvertedMouseState state) {
  m_mouseState = state;
  repaint();
}

void ConvertedBar::OnBtnEdit() { m_labVideoName->setCanEditText(true); }

void ConvertedBar::ChangeName() {
  const QString oldPath = m_path;
  QString newPath;
  const mediafiles::RenameResult result = mediafiles::renameFile(oldPath, m_labVideoName->getName(), &newPath);
  if (result != mediafiles::RenameResult::Renamed) {
    m_labVideoName->setText(m_name);
    const QString message = mediafiles::renameMessage(result);
    if (!message.isEmpty()) m_prompter->showMessage(message);
    return;
  }
  m_path = newPath;
  m_name = fileNameOf(newPath);
  m_labVideoName->setText(m_name);
  MediaListFile(MediaListFile::convertedListPath(), false).replacePath(oldPath, newPath, QString());
}

void ConvertedBar::VideoStartPlay() {
  if (QFileInfo(m_path).isFile()) emit emitVideoPlay(m_path);
}

void ConvertedBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap* strip = m_large ? m_largeBackground : m_smallBackground;
  if (strip && !strip->isNull()) {
    const int q = strip->width() / 4;
    const int frame = m_mouseState >= 0 && m_mouseState <= 2 ? m_mouseState : 0;
    painter.drawPixmap(rect(), *strip, QRect(frame * q, 0, q, strip->height()));
  }
  m_btnClose->move(width() - 9 - m_btnClose->width(), 7);
  m_labVideoName->resize(m_large ? width() - 400 : 170, m_labVideoName->height());
  // Laid out again for the new width; not while the name is being edited.
  if (!m_name.isEmpty() && !(m_labVideoName->editor() && m_labVideoName->editor()->isVisible()))
    m_labVideoName->setText(m_name);
  m_btnEdit->move(m_labVideoName->getTextWidth() + (m_large ? 160 : 110), m_btnEdit->y());
}

void ConvertedBar::mousePressEvent(QMouseEvent* e) {
  if (m_mouseState != 2) {
    m_mouseState = 2;
    repaint();
  }
  emit emitMousePress();
  if (e->button() == Qt::RightButton) emit emitshowTreeMenu();
}

void ConvertedBar::enterEvent(QEvent*) {
  m_btnClose->show();
  m_btnEdit->show();
  if (m_mouseState != 1 && m_mouseState != 2) {
    m_mouseState = 1;
    repaint();
  }
  setCursor(Qt::ArrowCursor);
}

void ConvertedBar::leaveEvent(QEvent*) {
  m_btnClose->hide();
  m_btnEdit->hide();
  if (m_mouseState == 1) {
    m_mouseState = 0;
    repaint();
  }
}
