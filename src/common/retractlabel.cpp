/*
 * Keeps the whole name in m_fullText while QLabel holds the possibly shortened text that is
 * painted. For a rename, setCanEditText opens the editor, NameChange filters what is typed and
 * RenameOK closes it and stores the result. A receiver of emitChangeName reads getName(); the
 * painted text follows at the next setText or resize.
 */
#include "retractlabel.h"

#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QRegularExpression>

const char* const RetractLabel::kForbiddenNameCharacters = "/:*\"<>|";

namespace {
// Splits at the last dot, as extension does, so the two parts join to the full name again:
// "a.tar.gz" gives "a.tar" and ".gz". Without a dot the extension is empty.
QString baseName(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

QString extension(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot);
}
}  // namespace

RetractLabel::RetractLabel(QWidget* parent) : QLabel(parent) { installEventFilter(this); }

RetractLabel::~RetractLabel() { delete m_editor; }

void RetractLabel::setText(const QString& text) {
  m_fullText = text;
  const QFontMetrics metrics(font());
  const auto layout = [&](const QString& t) {
    // The zero height sets no limit; the result is as tall as the wrapped text needs.
    return metrics.boundingRect(QRect(0, 0, width(), 0), Qt::TextWrapAnywhere, t);
  };
  QRect bounds = layout(text);
  QString shown = text;
  if (bounds.height() <= height()) {
    setToolTip(QString());
  } else {
    // Drop one more character per round; stop at "..." alone, which a label
    // lower than one line never fits.
    for (int k = 1; k <= text.length(); ++k) {
      // For "abcdef" the rounds try "abcde...", then "abcd...", so the first that fits keeps the
      // most characters.
      shown = text.left(text.length() - k) + QStringLiteral("...");
      bounds = layout(shown);
      if (bounds.height() <= height()) break;
    }
    setToolTip(text);
  }
  m_textWidth = bounds.width();
  QLabel::setText(shown);
}

void RetractLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  // A resize that arrives while setText runs would start the layout again inside itself; the flag
  // turns it away.
  if (m_relayingOut) return;
  m_relayingOut = true;
  setText(m_fullText);
  m_relayingOut = false;
}

void RetractLabel::setCanEditText(bool) {
  if (!m_editor) {
    m_editor = new QLineEdit(this);
    connect(m_editor, SIGNAL(returnPressed()), this, SLOT(RenameOK()));
    connect(m_editor, SIGNAL(editingFinished()), this, SLOT(RenameOK()));
    connect(m_editor, SIGNAL(textChanged(QString)), this, SLOT(NameChange(QString)));
  }
  // Must be set before the editor's text, because that change already reaches NameChange, which
  // falls back on this value.
  m_editedName = baseName(m_fullText);
  m_editor->setText(m_editedName);
  m_editor->setGeometry(0, 0, m_textWidth + 2, height());
  m_editor->show();
  m_editor->selectAll();
  m_editor->setFocus();
}

void RetractLabel::NameChange(QString text) {
  qDebug().noquote() << "\"" + text + "\"" + "-------------------";
  static const QRegularExpression forbidden(
      "[" + QRegularExpression::escape(QLatin1String(kForbiddenNameCharacters)) + "]");
  if (text.contains(forbidden))
    m_editor->setText(m_editedName);  // back to the last valid text
  else
    m_editedName = text;
}

void RetractLabel::RenameOK() {
  // Hiding the editor ends its editing, which calls here again: one answer
  // per edit.
  if (!m_editor || m_editor->isHidden()) return;
  m_editor->hide();
  const QString edited = m_editor->text();
  if (edited == baseName(m_fullText)) return;
  // Stored before the signal so that getName() already returns the new name: "photo.jpg" edited to
  // "cat" becomes "cat.jpg".
  m_fullText = edited + extension(m_fullText);
  emit emitChangeName();
}

void RetractLabel::paintEvent(QPaintEvent* e) {
  if (text().isEmpty() || textFormat() == Qt::RichText) {
    QLabel::paintEvent(e);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  // The wrap flag has to match the one setText measured with; other line breaks could need more
  // height than was checked.
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()) | Qt::TextWrapAnywhere, palette(),
                        isEnabled(), text(), foregroundRole());
}

bool RetractLabel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::WindowDeactivate) {
    // RenameOK ignores a hidden editor, so leaving the window drops the edit without a signal.
    if (m_editor) m_editor->hide();
    return true;
  }
  return QLabel::eventFilter(watched, event);
}
