// The close and delete questions: what each answer does to the settings and
// to the settings file.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include "Preferences/preferences.h"
#include "common/closetipdialog.h"
#include "common/deletetipdialog.h"
#include "common/messagebox.h"
#include "ordinary_user.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

// Reads the file back from disk, so a check on it proves what was written and not what the statics
// in memory hold. A missing User or key element yields an empty string, because QDom's null
// elements have empty text. The two bracketed markers can match neither "true" nor "false", so a
// failed comparison shows which step went wrong.
QString userValue(const QString& key) {
  QFile file(Preferences::FilePath());
  if (!file.open(QIODevice::ReadOnly)) return "<no file>";
  QDomDocument doc;
  if (!doc.setContent(&file)) return "<not xml>";
  return doc.documentElement().firstChildElement("User").firstChildElement(key).text();
}

// An unreadable file gives an empty array, and two such arrays compare equal. A before-and-after
// comparison therefore means something only once the file exists, which is why the tests that
// compare bytes call SavePreferences first.
QByteArray fileBytes() {
  QFile file(Preferences::FilePath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the dialog modally and presses one of its buttons from inside the run.
int runAndClick(CloseTipDialog& d, QAbstractButton* button) {
  // The click has to be queued before exec(), which blocks until the dialog ends. A zero timer
  // fires once the event loop started by exec() runs, so the click lands in a dialog that is
  // already modal.
  QTimer::singleShot(0, button, &QAbstractButton::click);
  return d.exec();
}

// Preferences holds its values in statics, which outlive a test. SetUp therefore removes the file
// and puts the tray default back first, and the tests set the other statics they depend on
// themselves.
class SettingsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The removal and the default come before Init, so that Init cannot meet a file or a default
    // left by an earlier test.
    QFile::remove(Preferences::FilePath());
    Preferences::def_closeToTray = true;
    Preferences::Init();
    // writeStrip takes the size of one frame and draws four by default, so this file is 280 x 23.
    writeStrip(res.image("BUTTON_OK_m.png"), 70, 23);
    writeStrip(res.image("BUTTON_Cancel_m.png"), 70, 23);
    writeStrip(res.image("OK_btn.png"), 75, 23);
    writeStrip(res.image("Cancel_btn.png"), 75, 23);
    // The delete question takes its size from this picture; its test expects the same 449 x 140.
    writeSolid(res.image("Free_Clipharbor.png"), 449, 140, Qt::white);
  }
  // Constructing this member redirects the resource path to a temporary folder. Members are built
  // before SetUp runs, so the pictures written there land in that folder.
  ResourceFolder res;
};

}  // namespace

TEST_F(SettingsDialogs, CloseQuestionStoresAndSavesTheAnswer) {
  struct Case {
    const char* name;
    bool chooseExit;
    bool tick;
    int result;
    bool toTray;
    bool askAgain;
  } cases[] = {
      {"exit, ask again", true, false, CloseTipDialog::kResultExit, false, true},
      {"tray, don't ask again", false, true, CloseTipDialog::kResultMinimize, true, false},
      {"exit, don't ask again", true, true, CloseTipDialog::kResultExit, false, false},
      {"tray, ask again", false, false, CloseTipDialog::kResultMinimize, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings start as the opposite of what the case expects. For "exit, ask again" they
    // start as tray and don't ask, so a dialog that stored nothing would fail the checks on both.
    Preferences::s_closeToTray = !c.toTray;
    Preferences::s_showCloseTipWindow = !c.askAgain;
    CloseTipDialog d;
    (c.chooseExit ? d.m_btnRadioExit : d.m_btnRadioMin)->setChecked(true);
    d.m_checkBox->setChecked(c.tick);
    EXPECT_EQ(runAndClick(d, d.m_btnOK), c.result);
    EXPECT_EQ(Preferences::s_closeToTray, c.toTray);
    EXPECT_EQ(Preferences::s_showCloseTipWindow, c.askAgain);
    // The statics were checked above; this goes through the file, where the flags are stored as
    // the words true and false.
    EXPECT_EQ(userValue("CloseToTray"), c.toTray ? "true" : "false");
    EXPECT_EQ(userValue("ShowCloseAgain"), c.askAgain ? "true" : "false");
    EXPECT_FALSE(d.m_checkBox->isChecked()) << "the box is unticked after OK";
  }
}

TEST_F(SettingsDialogs, CloseQuestionCancelChangesNothing) {
  Preferences::s_closeToTray = true;
  Preferences::s_showCloseTipWindow = true;
  // Puts a known file on disk, so that the byte comparison at the end has something to compare
  // with.
  Preferences::SavePreferences();
  const QByteArray before = fileBytes();
  CloseTipDialog d;
  // Both controls are moved away from the stored state; if Cancel took over either of them, the
  // checks below would see it.
  d.m_btnRadioExit->setChecked(true);
  d.m_checkBox->setChecked(true);
  EXPECT_EQ(runAndClick(d, d.m_btnCancel), CloseTipDialog::kResultCancel);
  EXPECT_TRUE(Preferences::s_closeToTray);
  EXPECT_TRUE(Preferences::s_showCloseTipWindow);
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(SettingsDialogs, CloseQuestionPreselectsFromTheDefault) {
  for (bool defaultTray : {true, false}) {
    Preferences::def_closeToTray = defaultTray;
    Preferences::s_closeToTray = !defaultTray;  // the current choice does not count
    CloseTipDialog d;
    // The setting in force was set to the opposite of the default, so a dialog that preselected
    // from it would fail in both rounds.
    EXPECT_EQ(d.m_btnRadioMin->isChecked(), defaultTray);
    EXPECT_EQ(d.m_btnRadioExit->isChecked(), !defaultTray);
  }
  // Choosing Exit once does not change what a later dialog preselects.
  Preferences::def_closeToTray = true;
  {
    // The inner scope destroys this dialog before the later one is built, so the later one has to
    // get its selection from Preferences.
    CloseTipDialog d;
    d.m_btnRadioExit->setChecked(true);
    runAndClick(d, d.m_btnOK);
  }
  CloseTipDialog later;
  EXPECT_TRUE(later.m_btnRadioMin->isChecked());
}

// The kind passed on is the one from the latest setType call: {2, 3} reports 3, and with no call
// at all the signal carries -1.
TEST_F(SettingsDialogs, DeleteQuestionReportsTheKindAndOnlyClearsTheSettingInMemory) {
  struct Case {
    const char* name;
    std::vector<int> kinds;  // setType calls before OK
    bool tick;
    int reported;
    bool askAgain;
  } cases[] = {
      {"no kind set", {}, false, -1, true},
      {"row button", {1}, false, 1, true},
      {"reused for a newer request", {2, 3}, false, 3, true},
      {"don't ask again", {2}, true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Saved as true before each case, so in the ticked case memory ends up false while the file
    // still holds the old bytes.
    Preferences::s_showDeleteWindow = true;
    Preferences::SavePreferences();
    const QByteArray before = fileBytes();
    DeleteTipDialog d;
    EXPECT_EQ(d.size(), QSize(449, 140)) << "sized by its background picture";
    for (int kind : c.kinds) d.setType(kind);
    d.checkBox->setChecked(c.tick);
    // The lambda copies the setting while the signal is being delivered. Looking after the click
    // could not tell whether it was cleared before or after the emit.
    std::vector<std::pair<int, bool>> seen;  // kind, setting at the time of the signal
    QObject::connect(&d, &DeleteTipDialog::emitDelete,
                     [&](int kind) { seen.emplace_back(kind, Preferences::s_showDeleteWindow); });
    d.show();
    d.m_btnOK->click();
    // No event loop runs here: click() and the directly connected lambda finish before this line.
    // The assert also protects the access to seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, c.reported);
    EXPECT_EQ(seen[0].second, c.askAgain) << "cleared before the list hears of it";
    EXPECT_EQ(Preferences::s_showDeleteWindow, c.askAgain);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(fileBytes(), before) << "the question itself does not save";
    EXPECT_EQ(d.checkBox->isChecked(), c.tick);
  }
}

TEST_F(SettingsDialogs, DeleteQuestionCancelAndCloseOnlyHide) {
  Preferences::s_showDeleteWindow = true;
  DeleteTipDialog d;
  d.setType(2);
  d.checkBox->setChecked(true);
  QSignalSpy deleted(&d, &DeleteTipDialog::emitDelete);
  // The same dialog is shown twice, left once by the Cancel button and once through OnBtnClose.
  // The kind and the tick stay set throughout, so an emit or a cleared setting on either path
  // would show at the end.
  for (int round = 0; round < 2; ++round) {
    d.show();
    if (round == 0) d.m_btnCancel->click();
    else d.OnBtnClose();
    EXPECT_FALSE(d.isVisible());
  }
  EXPECT_EQ(deleted.count(), 0);
  EXPECT_TRUE(Preferences::s_showDeleteWindow);
}

TEST_F(SettingsDialogs, CheckBoxPicturesAreCompiledIn) {
  CloseTipDialog d;  // its form registers the pictures
  for (const char* path : {":/new/prefix1/check_yes.png", ":/new/prefix1/check_no.png"}) {
    SCOPED_TRACE(path);
    const QImage image(path);
    // An image that cannot be loaded has size 0 x 0, so the size check also proves that the path
    // exists.
    EXPECT_EQ(image.size(), QSize(18, 18));
  }
}

namespace {

// Collects the texts the program would show to the user, so a test can compare them and no message
// box waits for an answer.
class MessageRecorder : public Prompter {
 public:
  void showMessage(const QString& text) override { shown << text; }
  QStringList shown;
};

}  // namespace

// The data folder read-only (another owner, a full disk): the settings file
// cannot be replaced. Mode bits do not stop root, so this runs as an
// ordinary user.
TEST_F(SettingsDialogs, CloseQuestionTellsWhenTheAnswerCannotBeSaved) {
  testsupport::runAsOrdinaryUser([] {
    MessageRecorder messages;
    // The recorder lives on this lambda's stack, so the previous prompter is kept and put back
    // before the lambda ends.
    Prompter* previous = setAppPrompter(&messages);
    const QString data = QFileInfo(Preferences::FilePath()).absolutePath();
    ASSERT_TRUE(QFile::exists(Preferences::FilePath()));
    // Without write permission on the folder, no file in it can be created or renamed, while the
    // settings file itself stays readable.
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    CloseTipDialog d;
    d.m_btnRadioExit->setChecked(true);
    EXPECT_EQ(runAndClick(d, d.m_btnOK), CloseTipDialog::kResultExit);
    EXPECT_FALSE(Preferences::s_closeToTray);  // in force for this run all the same
    // Comparing the whole list also proves that the message came exactly once.
    EXPECT_EQ(messages.shown, QStringList{Preferences::SaveFailedMessage()});
    // Makes the folder writable again, so that its files can be replaced and removed afterwards.
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setAppPrompter(previous);
  });
}
