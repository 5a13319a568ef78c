/*
 * Draws one file's row and turns mouse input on it into signals for the page. A derived row hands
 * its child widgets to useParts, which must happen before the other methods use them. takeFile
 * then shows what is known at once, and showFacts fills in the rest when it has been read.
 * m_mouseState picks the background frame: 0 is plain, 1 is under the mouse, 2 is pressed and
 * stays until the page resets it through setMouseState.
 */
#include "medialistrow.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "Download/downloaded/downedvideoinfowidget.h"
#include "Download/downloaded/listedfilekind.h"
#include "Download/downloaded/mediafileinfo.h"
#include "Download/downloaded/mediafilenames.h"
#include "common/mouseimagewidget.h"
#include "common/prompter.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/retractlabel.h"

namespace {
QString image(const QString& name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }
}  // namespace

void setListTextColour(QWidget* w, const QColor& colour) {
  // Starts from the widget's own palette, so its other colours are kept. The disabled colour is
  // the same grey whatever colour is passed.
  QPalette p = w->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) p.setColor(g, QPalette::WindowText, colour);
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  w->setPalette(p);
}

MediaListRow::MediaListRow(QWidget* parent)
    : QWidget(parent),
      m_largeBackground(image("Videoprogress_bg.png")),
      m_smallBackground(image("small_Videoprogress_bg.png")),
      m_prompter(silentPrompter()) {
  setMouseTracking(true);
}

void MediaListRow::useParts(const Parts& parts) {
  // Keeps the pointers for the whole class, so the widgets must live as long as the row uses them.
  m_parts = parts;
  m_parts.close->setBtnImage(image("Close_btn.png"));
  m_parts.edit->setBtnImage(image("BTN_T.png"));
  m_parts.edit->setToolTip(QStringLiteral("Edit"));
  m_parts.close->hide();
  m_parts.edit->hide();
  m_parts.info->setHiddenTop(false);
  // A right click on the name opens the row's menu; the label's own copy
  // menu would open on top of it.
  m_parts.name->setContextMenuPolicy(Qt::NoContextMenu);
  connect(m_parts.edit, SIGNAL(clicked()), this, SLOT(OnBtnEdit()));
  connect(m_parts.name, SIGNAL(emitChangeName()), this, SLOT(ChangeName()));
  connect(m_parts.icon, SIGNAL(emitMouseRelease()), this, SLOT(VideoStartPlay()));
}

void MediaListRow::setPrompter(Prompter* prompter) { m_prompter = prompter ? prompter : silentPrompter(); }

// Clears the old facts, so a row given another file doesn't show the previous one's length or
// picture. The size is read here directly; a missing file shows as 0.
void MediaListRow::takeFile(const QString& path) {
  showName(path);
  m_factsShown = false;
  const QFileInfo file(path);
  m_parts.info->setTime(QString());
  m_parts.info->setSize(sizeText(file.exists() ? file.size() : 0));
  m_parts.info->setFormat(QString());
  m_parts.info->setResolution(QString());
  m_thumbnail = QImage();
  m_parts.icon->setAllImage(image("Video_icon.png"), nullptr, image("PLAY_BTN_play.png"));
  // Called last, when the parts already show the new file.
  fileTaken(path);
}

QSize MediaListRow::thumbnailSize() const { return m_parts.icon->largestVideoSize() * 2; }

void MediaListRow::showFacts(const MediaFacts& facts) {
  m_parts.info->setTime(durationText(facts.info.duration));
  m_parts.info->setSize(sizeText(facts.fileSize));
  m_parts.info->setFormat(facts.info.format);
  m_parts.info->setResolution(resolutionText(facts.info.width, facts.info.height));
  // Never more than the row draws: a picture at the file's own size would
  // cost megabytes a row.
  const QSize most = thumbnailSize();
  // Scaled only if either side is too large, and the shape is kept: with a limit of 200 x 120, a
  // 400 x 120 picture becomes 200 x 60. Smaller ones are left as they are.
  m_thumbnail = facts.thumbnail.width() > most.width() || facts.thumbnail.height() > most.height()
                    ? facts.thumbnail.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    : facts.thumbnail;
  m_parts.icon->setAllImage(image("Video_icon.png"), m_thumbnail.isNull() ? nullptr : &m_thumbnail,
                            image("PLAY_BTN_play.png"));
  m_factsShown = true;
}

void MediaListRow::showName(const QString& path) {
  // m_name is kept beside the path so that a refused rename and the layout in paintEvent can put
  // the text back.
  m_path = path;
  m_name = fileNameOf(path);
  m_parts.name->setText(m_name);
}

void MediaListRow::setMouseState(int state) {
  m_mouseState = state;
  repaint();
}

void MediaListRow::setBarHeightMAX(bool large) {
  m_large = large;
  // The info block sits under the name in a large row and beside it in a small one. There the name
  // starts at 100 and is 170 wide, so it ends at 270, before the block at 300.
  setFixedHeight(large ? 98 : 47);
  m_parts.info->setHiddenTop(!large);
  m_parts.info->move(large ? QPoint(150, 37) : QPoint(300, 8));
  m_parts.icon->setMAX(large);
  m_parts.icon->move(m_parts.icon->x(), large ? 10 : 5);
  m_parts.name->move(large ? 150 : 100, m_parts.name->y());
}

void MediaListRow::OnBtnEdit() {
  if (canRename()) m_parts.name->setCanEditText(true);
}

void MediaListRow::ChangeName() {
  // Saved first, because showName overwrites m_path and both paths are needed afterwards.
  const QString oldPath = m_path;
  QString newPath;
  const mediafiles::RenameResult result = mediafiles::renameFile(oldPath, m_parts.name->getName(), &newPath);
  if (result != mediafiles::RenameResult::Renamed) {
    // The label still holds the rejected text, so the old name is put back. Some results have no
    // message and end quietly.
    m_parts.name->setText(m_name);
    const QString message = mediafiles::renameMessage(result);
    if (!message.isEmpty()) m_prompter->showMessage(message);
    return;
  }
  // The row takes the new path before anyone is told, so receivers that ask it get the new one.
  showName(newPath);
  fileRenamed(oldPath, newPath);
  emit emitFileRenamed(oldPath, newPath);
}

void MediaListRow::VideoStartPlay() {
  // Moved or deleted behind the program's back, or something other than a
  // file put in its place: a click that did nothing, or a player that fails
  // to open it, would leave the user guessing.
  const QString refusal = listedfile::refusal(m_path, QStringLiteral("played"));
  if (refusal.isEmpty()) {
    emit emitVideoPlay(m_path);
    return;
  }
  m_prompter->showMessage(refusal);
}

void MediaListRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // One quarter of the four-frame strip, stretched over the row.
  const QPixmap& strip = m_large ? m_largeBackground : m_smallBackground;
  if (!strip.isNull()) {
    const int q = strip.width() / 4;
    // States outside 0 to 2 fall back to frame 0. With a strip 400 wide, q is 100 and state 2
    // draws the part from x 200 to 299.
    const int frame = m_mouseState >= 0 && m_mouseState <= 2 ? m_mouseState : 0;
    painter.drawPixmap(rect(), strip, QRect(frame * q, 0, q, strip.height()));
  }
  const int W = width();
  // These positions depend on the row's width and the text, so they are worked out at each paint.
  m_parts.close->move(W - m_parts.close->width() - 9, 7);
  m_parts.name->resize(m_large ? W - 400 : 170, m_parts.name->height());
  // Laid out again for the new width; not while the name is being edited.
  if (!m_name.isEmpty() && !(m_parts.name->editor() && m_parts.name->editor()->isVisible()))
    m_parts.name->setText(m_name);
  // The name starts at 150 or 100, so the edit button stands 10 pixels after the end of the text.
  m_parts.edit->move((m_large ? 160 : 110) + m_parts.name->getTextWidth(), m_parts.edit->y());
}

void MediaListRow::mousePressEvent(QMouseEvent* e) {
  if (m_mouseState != 2) {
    m_mouseState = 2;
    repaint();
  }
  // Sent before the menu signal, so that the page has selected this row when the menu opens.
  emit emitMousePress();
  if (e->button() == Qt::RightButton) emit emitshowTreeMenu();
}

void MediaListRow::enterEvent(QEvent*) {
  m_parts.close->show();
  m_parts.edit->show();
  // Only a plain row changes; a pressed one keeps its frame.
  if (m_mouseState == 0) {
    m_mouseState = 1;
    repaint();
  }
  setCursor(Qt::ArrowCursor);
}

void MediaListRow::leaveEvent(QEvent*) {
  m_parts.close->hide();
  m_parts.edit->hide();
  // The counterpart of enterEvent: state 2 survives the mouse leaving, so the selected row stays
  // marked.
  if (m_mouseState == 1) {
    m_mouseState = 0;
    repaint();
  }
}
