/*
 * Shows a media file's facts in one of two label rows: icons with time, size, format and
 * resolution, or plain date, size and time. Both rows are built once and setHiddenTop() chooses
 * which is visible. Time and size are written to both rows, so switching needs no refill.
 */
#include "downedvideoinfowidget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include "common/qianyutil.h"

namespace {
void styleValue(QLabel* label) {
  QFont font = label->font();
  font.setFamily(QStringLiteral("Tahoma"));
  label->setFont(font);
  QPalette p = label->palette();
  // Active and inactive windows get the same grey, so the text does not change when the window
  // loses focus; disabled labels get a darker one. The palette is a copy and takes effect only
  // through setPalette.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
    p.setColor(g, QPalette::WindowText, QColor(159, 164, 165));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  label->setPalette(p);
}

QLabel* makeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}
}  // namespace

void Ui_DownedVideoinfoWidget::setupUi(QWidget* form) {
  if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("DownedVideoinfoWidget"));
  form->resize(579, 182);
  // Created without a parent and not yet in charge of the labels; the constructor installs it once
  // setupUi has returned.
  m_Layout = new QVBoxLayout();
  m_Layout->setObjectName(QStringLiteral("m_Layout"));
  // ConvertedBar fixes this widget at 31 pixels high, so the layout spends none of that on
  // margins.
  m_Layout->setContentsMargins(0, 0, 0, 0);
  m_Layout->setSpacing(0);

  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  horizontalLayout->setSpacing(3);
  m_timeimage = makeLabel(form, "m_timeimage");
  m_time = makeLabel(form, "m_time");
  m_sizeimage = makeLabel(form, "m_sizeimage");
  m_size = makeLabel(form, "m_size");
  m_formatimage = makeLabel(form, "m_formatimage");
  m_format = makeLabel(form, "m_format");
  m_resolutionimage = makeLabel(form, "m_resolutionimage");
  m_resolution = makeLabel(form, "m_resolution");
  horizontalLayout->addWidget(m_timeimage);
  horizontalLayout->addWidget(m_time);
  horizontalLayout->addSpacing(5);
  horizontalLayout->addWidget(m_sizeimage);
  horizontalLayout->addWidget(m_size);
  horizontalLayout->addSpacing(5);
  horizontalLayout->addWidget(m_formatimage);
  horizontalLayout->addWidget(m_format);
  horizontalLayout->addSpacing(5);
  horizontalLayout->addWidget(m_resolutionimage);
  horizontalLayout->addWidget(m_resolution);
  // Takes up the spare width, so the icon and value pairs stay together at the left.
  horizontalLayout->addStretch(1);
  m_Layout->addLayout(horizontalLayout);

  horizontalLayout_2 = new QHBoxLayout();
  horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
  m_dtatebottom = makeLabel(form, "m_dtatebottom");
  m_dtatebottom->setAlignment(Qt::AlignCenter);
  m_sizebottom = makeLabel(form, "m_sizebottom");
  m_sizebottom->setAlignment(Qt::AlignCenter);
  m_timebottom = makeLabel(form, "m_timebottom");
  m_timebottom->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
  horizontalLayout_2->addWidget(m_dtatebottom);
  horizontalLayout_2->addWidget(m_sizebottom);
  horizontalLayout_2->addWidget(m_timebottom);
  m_Layout->addLayout(horizontalLayout_2);

  // Only the labels that carry text are styled; the four icon labels are left out.
  for (QLabel* l : {m_time, m_size, m_format, m_resolution, m_dtatebottom, m_sizebottom, m_timebottom})
    styleValue(l);
  retranslateUi(form);
}

// Writes placeholder words into the value labels, so calling this on a filled widget replaces its
// values, the date included, until they are set again.
void Ui_DownedVideoinfoWidget::retranslateUi(QWidget* form) {
  form->setWindowTitle(QCoreApplication::translate("DownedVideoinfoWidget", "Form"));
  m_time->setText(QCoreApplication::translate("DownedVideoinfoWidget", "time"));
  m_size->setText(QCoreApplication::translate("DownedVideoinfoWidget", "size"));
  m_format->setText(QCoreApplication::translate("DownedVideoinfoWidget", "format"));
  m_resolution->setText(QCoreApplication::translate("DownedVideoinfoWidget", "resolution"));
  m_dtatebottom->setText(QCoreApplication::translate("DownedVideoinfoWidget", "date"));
  m_sizebottom->setText(QCoreApplication::translate("DownedVideoinfoWidget", "size"));
  m_timebottom->setText(QCoreApplication::translate("DownedVideoinfoWidget", "time"));
}

DownedVideoinfoWidget::DownedVideoinfoWidget(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  // Must follow setupUi, which creates the layout; from here on it places the labels as the widget
  // is resized.
  setLayout(m_Layout);
  const QString images = QIAnyUtil::getResourcePath() + "/image/";
  m_timeimage->setPixmap(QPixmap(images + "icon_clock.png"));
  m_sizeimage->setPixmap(QPixmap(images + "icon_Size.png"));
  m_formatimage->setPixmap(QPixmap(images + "icon_Type.png"));
  m_resolutionimage->setPixmap(QPixmap(images + "icon_screen-size.png"));
  // Starts with the icon row. Without this call both rows would show, since the labels are not
  // hidden when they are made.
  setHiddenTop(false);
  // The moment the row was made, not a date of the file.
  setDate(QDateTime::currentDateTime().toString("MM/dd/yyyy hh:mm"));
}

// Fills the label of each row, so the value is right whichever row is visible.
void DownedVideoinfoWidget::setTime(QString text) {
  m_time->setText(text);
  m_timebottom->setText(text);
}

void DownedVideoinfoWidget::setSize(QString text) {
  m_size->setText(text);
  m_sizebottom->setText(text);
}

void DownedVideoinfoWidget::setFormat(QString text) { m_format->setText(text); }
void DownedVideoinfoWidget::setResolution(QString text) { m_resolution->setText(text); }
// The date has a label only in the bottom row, so it stays unseen until setHiddenTop(true).
void DownedVideoinfoWidget::setDate(QString text) { m_dtatebottom->setText(text); }

// The two rows are switched in opposite directions: true hides the eight labels of the icon row
// and shows the three below, false does the reverse. Format and resolution have no label in the
// bottom row, so they disappear with the icons. Hidden labels take no room in the layout, which
// leaves the height to the visible row.
void DownedVideoinfoWidget::setHiddenTop(bool hide) {
  for (QLabel* l : {m_timeimage, m_time, m_sizeimage, m_size, m_formatimage, m_format, m_resolutionimage,
                    m_resolution})
    l->setVisible(!hide);
  for (QLabel* l : {m_dtatebottom, m_sizebottom, m_timebottom}) l->setVisible(hide);
}
