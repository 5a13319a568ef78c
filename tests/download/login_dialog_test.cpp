// The login dialog on its own and in the round trip from the plug-in's
// login request through the worker to the dialog and back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Download/downloading/downloadinganalythread.h"
#include "Download/downloading/loginyoutubedialog.h"
#include "common/qimagebutton.h"
#include "transfer_support.h"

namespace {

// Fills the fields of the dialog once it runs and presses a button.
void answerWhenShown(LoginYouTuBeDialog* dialog, const QString& name, const QString& pwd,
                     const char* button) {
  // Queued before the caller enters exec(), which blocks: the zero timer fires only once an event
  // loop runs, so the answer arrives while the dialog is up. The lambda copies its captures
  // because this function has returned by then, and naming the dialog as context drops the call if
  // the dialog is destroyed first.
  QTimer::singleShot(0, dialog, [=] {
    // A null string leaves the field as it is, while an empty but non-null one would clear it.
    if (!name.isNull()) dialog->findChild<QLineEdit*>("m_lineEditName")->setText(name);
    if (!pwd.isNull()) dialog->findChild<QLineEdit*>("m_lineEditPassword")->setText(pwd);
    if (button) {
      dialog->findChild<QImageButton*>(button)->click();
    } else {
      // Ends exec() with QDialog::Rejected, which is the 0 that the "closed" case expects.
      dialog->reject();  // closed by its window frame
    }
  });
}

TEST(LoginDialog, ResultsAndTexts) {
  struct Case {
    const char* name;
    const char* button;
    int result;
    // Whether emitNamePWD is expected: once for OK, not at all for the other two ways out.
    bool signalled;
  };
  const Case cases[] = {
      {"ok", "m_btnOK", LoginYouTuBeDialog::kResultOk, true},
      {"cancel", "m_btnCancel", LoginYouTuBeDialog::kResultCancel, false},
      {"closed", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginYouTuBeDialog dialog(nullptr);
    QString gotName, gotPwd;
    int emitted = 0;
    QObject::connect(&dialog, &LoginYouTuBeDialog::emitNamePWD, [&](QString n, QString p) {
      // Counted rather than flagged, so a signal sent twice for one click fails as well.
      ++emitted;
      gotName = n;
      gotPwd = p;
    });
    answerWhenShown(&dialog, QStringLiteral("Zoë"), QStringLiteral(" p w "), c.button);
    EXPECT_EQ(dialog.exec(), c.result);
    EXPECT_EQ(emitted, c.signalled ? 1 : 0);
    if (c.signalled) {
      EXPECT_EQ(gotName, QStringLiteral("Zoë"));
      EXPECT_EQ(gotPwd, QStringLiteral(" p w "));  // nothing is trimmed
    }
    // Holds after cancel and close too: the getter returns what was typed whatever the outcome, so
    // a caller has to check the result of exec() before using it.
    EXPECT_EQ(dialog.GetUerName(), QStringLiteral("Zoë"));
  }
}

TEST(LoginDialog, FormAfterInitControl) {
  LoginYouTuBeDialog dialog(nullptr);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("LoginYouTuBeDialog"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Login"));
  auto* name = dialog.findChild<QLineEdit*>("m_lineEditName");
  auto* pwd = dialog.findChild<QLineEdit*>("m_lineEditPassword");
  // Fatal, since both pointers are dereferenced below.
  ASSERT_TRUE(name && pwd);
  EXPECT_EQ(name->geometry(), QRect(165, 70, 142, 21));
  EXPECT_EQ(pwd->geometry(), QRect(165, 115, 142, 21));
  EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
  // Tests the single bit, because other input hints may be set beside it.
  EXPECT_TRUE(pwd->inputMethodHints() & Qt::ImhSensitiveData);
  EXPECT_EQ(dialog.findChild<QImageButton*>("m_btnOK")->pos(), QPoint(106, 145));
  EXPECT_EQ(dialog.findChild<QImageButton*>("m_btnCancel")->pos(), QPoint(220, 145));
  EXPECT_EQ(dialog.findChild<QLabel*>("label")->text(), QStringLiteral("UserName:"));
  EXPECT_EQ(dialog.findChild<QLabel*>("label_2")->text(), QStringLiteral("Password:"));
}

// The plug-in side of the round trip: one analysis that asks for a login.
std::string g_user, g_pwd;
// Stands in for the plug-in as a plain function, so what it received leaves through the two
// globals. It owns the strings the callback hands over and releases them with std::free, so they
// must come from malloc. In the cancel case both arrive empty, which gives length 0 and
// OSTRELLE_RESULT_LOGIN_FAILED.
int loginAnalyse(OstrelleLoginCallback login, char*, tagVideoInfo** out, void* ctx) {
  *out = static_cast<tagVideoInfo*>(std::calloc(1, sizeof(tagVideoInfo)));
  // Both start as null so that the checks and the frees below stay valid if the callback writes
  // nothing.
  char* user = nullptr;
  char* pwd = nullptr;
  login(&user, &pwd, ctx);
  // A missing string is recorded as "<null>" to tell it from an empty one; the cancel case expects
  // empty strings, not null pointers.
  g_user = user ? user : "<null>";
  g_pwd = pwd ? pwd : "<null>";
  std::free(user);
  std::free(pwd);
  (*out)->length = g_user.empty() ? 0 : 1;
  return g_user.empty() ? OSTRELLE_RESULT_LOGIN_FAILED : OSTRELLE_RESULT_OK;
}
// Counterpart of the calloc in loginAnalyse; the caller's pointer is cleared as well.
void loginFree(tagVideoInfo** info) {
  std::free(*info);
  *info = nullptr;
}
// Filled by position: analysis first, release last. The two entries between stay null because this
// test supplies only a login analysis and its release.
IOstrelle g_loginTable = {loginAnalyse, nullptr, nullptr, loginFree};

TEST(LoginDialog, RoundTripThroughTheWorker) {
  struct Case {
    const char* name;
    const char* button;
    QString user, pwd;
    // UTF-8 bytes, the form in which the plug-in side receives the text; the non-ASCII names would
    // expose a conversion through another encoding.
    std::string expectUser, expectPwd;
    int state;
  };
  const Case cases[] = {
      {"ok", "m_btnOK", QStringLiteral("Łukasz"), QStringLiteral("密码"),
       QStringLiteral("Łukasz").toUtf8().toStdString(), QStringLiteral("密码").toUtf8().toStdString(),
       OSTRELLE_RESULT_OK},
      {"cancel", "m_btnCancel", QStringLiteral("typed"), QStringLiteral("typed"), "", "",
       OSTRELLE_RESULT_LOGIN_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginYouTuBeDialog dialog(nullptr);
    DownloadingAnalyThread worker(nullptr);
    worker.setUrl(QStringLiteral("http://video.test/"));
    worker.setDll_IOstrelle(&g_loginTable);
    // What the download row does when the worker asks.
    QObject::connect(&worker, &DownloadingAnalyThread::showLoginDlg, [&] {
      QString name, pwd;
      answerWhenShown(&dialog, c.user, c.pwd, c.button);
      // On cancel the typed text is deliberately not read, so name and pwd stay null and the
      // plug-in gets empty strings.
      if (dialog.exec() == LoginYouTuBeDialog::kResultOk) {
        name = dialog.GetUerName();
        pwd = dialog.GetPwd();
      }
      // Called for either outcome, because the analysis is waiting for an answer and a cancel has
      // to reach it too.
      worker.setNamePwd(name, pwd);
    });
    // A value that neither case expects, so the wait below can tell "no result yet" from a real
    // one.
    int state = 99;
    QObject::connect(&worker, &DownloadingAnalyThread::emitAnalysisOK,
                     [&](VideoInfo* info, int s, QList<unsigned long>, IOstrelle* t) {
                       state = s;
                       // The result is released through the table that came with it, so the
                       // plug-in's own release function frees what its analysis allocated.
                       t->FreeVideoInfo(&info);
                     });
    worker.start();
    ASSERT_TRUE(downloadtest::spinUntil([&] { return state != 99; }));
    EXPECT_EQ(state, c.state);
    // Read only after the state has arrived, when loginAnalyse has finished with both globals. It
    // overwrites them on each call, so nothing carries over from the case before.
    EXPECT_EQ(g_user, c.expectUser);
    EXPECT_EQ(g_pwd, c.expectPwd);
  }
}

}  // namespace
