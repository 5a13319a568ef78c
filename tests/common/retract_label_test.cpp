// The eliding label: shortening as a property of the laid-out text, and the
// in-place rename of a file name.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "common/retractlabel.h"
#include "widget_test_support.h"

namespace {

// The rectangle has the label's width but no height, so the result grows to what the wrapped text
// needs. Wrapping anywhere also breaks inside words, which lets a long file name without spaces
// use every line.
int laidOutHeight(const RetractLabel& label, const QString& text) {
  return QFontMetrics(label.font())
      .boundingRect(QRect(0, 0, label.width(), 0), Qt::TextWrapAnywhere, text)
      .height();
}

bool fits(const RetractLabel& label, const QString& text) { return laidOutHeight(label, text) <= label.height(); }

}  // namespace

TEST(RetractLabel, ATextSetBeforeTheLabelHasItsSizeIsLaidOutAgainWhenItGetsIt) {
  // Rows set their name and progress text before the layout sizes them.
  RetractLabel label;
  // With no room at all, not even one character fits, so the text set next is reduced to the bare
  // ellipsis.
  label.resize(0, 0);
  label.show();
  label.setText("Harbour at dusk.mp4");
  EXPECT_EQ(label.text(), "...");
  const int line = QFontMetrics(label.font()).lineSpacing();
  // Growing has to lay out the full name again. Working from the shown text would leave the
  // ellipsis for good.
  label.resize(400, line + 2);
  EXPECT_EQ(label.text(), "Harbour at dusk.mp4");
  EXPECT_TRUE(label.toolTip().isEmpty());
  label.resize(40, line + 2);
  EXPECT_TRUE(label.text().endsWith("...")) << label.text().toStdString();
  EXPECT_EQ(label.getName(), "Harbour at dusk.mp4");
}

TEST(RetractLabel, ShortensToTheLongestPrefixThatFits) {
  const QString longText =
      "An unusually long video title that goes on and on about nothing in particular and "
      "certainly needs more than two lines.mp4";
  struct Case {
    const char* name;
    QSize size;
    QString text;
  } cases[] = {
      {"fits", {300, 60}, "short.mp4"},
      {"two lines", {120, 0}, longText},  // height filled in below: two lines
      {"one line", {200, 0}, longText},
      {"empty text", {100, 30}, QString()},
  };
  // The cases are not const because the missing heights depend on the font. With a line spacing of
  // 16, the 120 wide label becomes 34 high for two lines and the 200 wide one 17 for one.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    RetractLabel label;
    const int line = QFontMetrics(label.font()).lineSpacing();
    if (c.size.height() == 0) c.size.setHeight(c.size.width() == 120 ? 2 * line + 2 : line + 1);
    label.resize(c.size);
    label.setText(c.text);
    EXPECT_EQ(label.getName(), c.text);
    const QString shown = label.text();
    // Fonts differ between machines, so the measurement decides which rule applies, not the case's
    // name. An empty text fits by the same test and must stay empty, without a tooltip.
    if (fits(label, c.text)) {
      EXPECT_EQ(shown, c.text);
      EXPECT_TRUE(label.toolTip().isEmpty());
      continue;
    }
    ASSERT_TRUE(shown.endsWith("..."));
    const QString prefix = shown.left(shown.length() - 3);
    EXPECT_TRUE(c.text.startsWith(prefix));
    EXPECT_TRUE(fits(label, shown));
    // Together with the check before it this pins the length exactly: the shown prefix fits, and
    // one character more does not. Cutting too early would fail here.
    EXPECT_FALSE(fits(label, c.text.left(prefix.length() + 1) + "...")) << "one more character would not fit";
    EXPECT_EQ(label.toolTip(), c.text);
    // The reported width belongs to the shortened text on show, not to the full name.
    EXPECT_EQ(label.getTextWidth(),
              QFontMetrics(label.font()).boundingRect(QRect(0, 0, label.width(), 0), Qt::TextWrapAnywhere, shown).width());
  }
}

TEST(RetractLabel, LabelLowerThanOneLineStopsAtTheEllipsis) {
  // Regression: the shortening loop never ended when even "..." did not fit.
  RetractLabel label;
  // Three pixels are lower than any readable line, so shortening must stop once the prefix is
  // empty.
  label.resize(80, 3);
  label.setText("a name that cannot fit.mkv");
  EXPECT_EQ(label.text(), QString("..."));
  EXPECT_EQ(label.toolTip(), QString("a name that cannot fit.mkv"));
  EXPECT_EQ(label.getName(), QString("a name that cannot fit.mkv"));
}

// The name is split at its last dot: "clip.final.mp4" opens the editor with "clip.final", and
// typing "holiday" gives "holiday.mp4". Without a dot the whole name is edited and nothing is
// added back.
TEST(RetractLabel, RenameKeepsTheExtension) {
  struct Case {
    const char* name;
    QString full;
    QString inEditor;
    QString typed;  // empty: confirm unchanged
    QString after;
    int emitted;
  } cases[] = {
      {"new base name", "clip.final.mp4", "clip.final", "holiday", "holiday.mp4", 1},
      {"unchanged", "clip.final.mp4", "clip.final", QString(), "clip.final.mp4", 0},
      {"no extension", "README", "README", "NOTES", "NOTES", 1},
      {"backslash is allowed", "a.avi", "a", "x\\y", "x\\y.avi", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RetractLabel label;
    label.resize(300, 40);
    label.show();
    label.setText(c.full);
    QSignalSpy changed(&label, &RetractLabel::emitChangeName);
    label.setCanEditText(true);
    QLineEdit* editor = label.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), c.inEditor);
    // The base name is selected as a whole, so the first key typed replaces it.
    EXPECT_EQ(editor->selectedText(), c.inEditor);
    if (!c.typed.isNull()) editor->setText(c.typed);
    // QLineEdit answers Return with returnPressed and editingFinished, so one key press can apply
    // the name twice; the change must still be reported once.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(label.getName(), c.after);
    EXPECT_EQ(changed.count(), c.emitted);
    // Losing focus afterwards applies again and finds nothing new.
    emit editor->editingFinished();
    EXPECT_EQ(changed.count(), c.emitted);
  }
}

TEST(RetractLabel, ForbiddenCharactersRestoreTheLastValidText) {
  RetractLabel label;
  label.resize(300, 40);
  label.setText("movie.mkv");
  label.setCanEditText(true);
  QLineEdit* editor = label.editor();
  // This becomes the last valid text, which each forbidden entry below must fall back to.
  editor->setText("movie 2");
  for (const char* bad : {"movie/2", "movie:2", "a*b", "a\"b", "a<b", "a>b", "a|b"}) {
    SCOPED_TRACE(bad);
    // setText() does not send textEdited, so the check has to work for text set by the program as
    // well as for typing.
    editor->setText(QString::fromLatin1(bad));
    EXPECT_EQ(editor->text(), QString("movie 2"));
  }
  // Confirming after the rejected entries uses the restored text and puts the extension back on.
  emit editor->returnPressed();
  EXPECT_EQ(label.getName(), QString("movie 2.mkv"));
}

TEST(RetractLabel, EditorIsReusedAndHiddenWhenTheWindowIsDeactivated) {
  RetractLabel label;
  label.resize(300, 40);
  label.setText("one.mp4");
  label.setCanEditText(true);
  QLineEdit* editor = label.editor();
  editor->setText("two");
  QEvent deactivate(QEvent::WindowDeactivate);
  // The filter is called directly, because a real deactivation would depend on the window manager.
  EXPECT_TRUE(label.eventFilter(&label, &deactivate)) << "the event is consumed";
  EXPECT_TRUE(editor->isHidden());
  label.setCanEditText(true);
  EXPECT_EQ(label.editor(), editor);
  // The editor opens with the old base name, so "two" was dropped on deactivation, not applied as
  // a rename.
  EXPECT_EQ(editor->text(), QString("one"));
  EXPECT_EQ(label.findChildren<QLineEdit*>().size(), 1);
}

TEST(RetractLabel, ShortenedTextIsDrawnOverEveryLineItWasLaidOutFor) {
  RetractLabel label;
  const int line = QFontMetrics(label.font()).lineSpacing();
  label.resize(120, 2 * line + 2);
  label.setText("Abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz.mp4");
  ASSERT_TRUE(label.text().endsWith("..."));
  const QImage face = label.grab().toImage();
  // A row band counts as inked when any pixel differs from the top left corner, which is taken as
  // the background.
  auto inked = [&](int top, int bottom) {
    const QColor background = face.pixelColor(0, 0);
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < face.width(); ++x)
        if (face.pixelColor(x, y) != background) return true;
    return false;
  };
  // One centred line would leave the top and bottom quarters blank.
  EXPECT_TRUE(inked(0, line / 2));
  // With a line spacing of 16 the label is 34 high, and the two checks look at rows 0 to 7 and 24
  // to 31.
  EXPECT_TRUE(inked(3 * line / 2, 2 * line)) << "the second line of the wrapped text is shown";
}
