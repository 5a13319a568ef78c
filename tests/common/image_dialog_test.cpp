// Picture dialogs: background, drag band, the fading tip and its shared
// instance, the information dialog, the about box and the boot splash.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <vector>

#include "common/aboutdialog.h"
#include "common/bootwidget.h"
#include "common/informationdialog.h"
#include "common/qimagebutton.h"
#include "common/qimagedialog.h"
#include "common/qmessagedlg.h"
#include "widget_test_support.h"

using namespace widgettest;

// The solid colours make painting checkable: a pixel has the file's colour only if the stored path
// leads back to that file. So picturePath() keeps just the part from "/image" on, and painting
// joins it to the resource folder again.
TEST(ImageDialog, BackgroundFixesSizeAndIsFoundAgainUnderTheResourceFolder) {
  ResourceFolder res;
  const QString tip = writeSolid(res.image("tip.png"), 420, 180, QColor(10, 200, 30));
  QImageDialog d;
  EXPECT_TRUE(d.SetImageBackgroud(tip));
  EXPECT_EQ(d.minimumSize(), QSize(420, 180));
  EXPECT_EQ(d.maximumSize(), QSize(420, 180));
  EXPECT_EQ(d.picturePath(), QString("/image/tip.png"));
  EXPECT_EQ(pixel(&d, 5, 5).rgb(), QColor(10, 200, 30).rgb());

  // A path without an image folder is kept whole and still painted.
  const QString elsewhere = writeSolid(res.root() + "/other/face.png", 30, 20, QColor(0, 0, 250));
  // The same dialog takes a second, smaller picture. Its minimum and maximum were both fixed at
  // 420 by 180, so both must move to 30 by 20 or the old minimum would hold the size up.
  EXPECT_TRUE(d.SetImageBackgroud(elsewhere));
  EXPECT_EQ(d.picturePath(), elsewhere);
  EXPECT_EQ(d.size(), QSize(30, 20));
  EXPECT_EQ(pixel(&d, 5, 5).rgb(), QColor(0, 0, 250).rgb());

  // A missing file still returns true and shrinks the dialog to nothing, so callers cannot use the
  // return value to learn whether a picture was loaded.
  EXPECT_TRUE(d.SetImageBackgroud(res.image("missing.png")));
  EXPECT_EQ(d.size(), QSize(0, 0));
}

TEST(ImageDialog, ResourceFolderWhoseNameHoldsImageStillFindsThePicture) {
  // Regression: the stored path began at the first "/image" of the whole
  // path, inside the folder's own name, and painting found no file.
  QTemporaryDir dir;
  // The root holds "/image" twice once the file name is added. Cutting at the first match would
  // store "/imagery/bin/image/tip.png"; only the cut at the real folder gives "/image/tip.png".
  const QString root = dir.path() + "/imagery/bin";
  QIAnyUtil::overrideResourcePath(root);
  const QString tip = writeSolid(root + "/image/tip.png", 40, 20, QColor(10, 200, 30));
  QImageDialog d;
  EXPECT_TRUE(d.SetImageBackgroud(tip));
  EXPECT_EQ(d.picturePath(), QString("/image/tip.png"));
  EXPECT_EQ(pixel(&d, 5, 5).rgb(), QColor(10, 200, 30).rgb());
}

// Presses at 0 and 1, and at 36 and 37, sit on both sides of each edge of the band. The first case
// presses well inside it with dragging switched off, so there the flag alone must stop the move.
TEST(ImageDialog, DragBandIsRowsOneTo36) {
  struct Case {
    bool canDrag;
    int pressY;
    bool moves;
  } cases[] = {{false, 10, false}, {true, 0, false}, {true, 1, true},
               {true, 36, true},   {true, 37, false}, {true, 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "can drag " << c.canDrag << ", press at y " << c.pressY);
    // Without a frame the window's geometry and its outer position are the same, so the expected
    // corner needs no allowance for a title bar.
    QImageDialog d(nullptr, Qt::FramelessWindowHint);
    d.setGeometry(200, 150, 300, 200);
    d.setCanGrad(c.canDrag);
    const QPoint start = d.geometry().topLeft();
    mouse(&d, QEvent::MouseButtonPress, QPoint(50, c.pressY));
    // Pointer moves by (+40, +25) in screen coordinates.
    const QPointF local(90, c.pressY + 25);
    // A drag is a move event with no button of its own but the left one in the held set. It is
    // built by hand because the dialog's new place depends on the screen position as well as the
    // local one.
    QMouseEvent move(QEvent::MouseMove, local, local, QPointF(start + QPoint(90, c.pressY + 25)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &move);
    mouse(&d, QEvent::MouseButtonRelease, QPoint(90, c.pressY + 25));
    // Worked through for a press at y 1: the window starts at (200, 150), so the pointer goes from
    // (250, 151) to (290, 176) on the screen, and the corner must follow to (240, 175).
    const QPoint expected = c.moves ? start + QPoint(40, 25) : start;  // press point stays under the pointer
    EXPECT_EQ(d.geometry().topLeft(), expected);
  }
}

TEST(ImageDialog, FadeHoldsThenFallsByTenthsThenTheNoticeGoes) {
  // The dialog deletes itself when the fade ends, so it has to live on the heap. The QPointer
  // turns null at that moment, which is what the last check relies on.
  QPointer<QImageDialog> d = new QImageDialog;
  d->resize(100, 50);
  d->show();
  d->setTranslucentStart();
  QTimer* timer = d->findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1500);
  EXPECT_DOUBLE_EQ(d->windowOpacity(), 1.0);

  // A second fade started while one runs starts over from full opacity and
  // the long first interval.
  d->UpdateTime();
  // Calling UpdateTime() by hand stands in for a timer tick, so the test need not wait. The first
  // tick already replaces the long hold of 1500 ms with the 200 ms step.
  EXPECT_EQ(timer->interval(), 200);
  d->setTranslucentStart();
  EXPECT_DOUBLE_EQ(d->windowOpacity(), 1.0);
  EXPECT_EQ(timer->interval(), 1500);
  // Restarting must reuse the running timer. A second one would also lower the opacity, and the
  // notice would fade at double speed.
  EXPECT_EQ(d->findChildren<QTimer*>().size(), 1);

  std::vector<double> seen;
  // The limit of 30 only keeps the loop finite if the timer is never stopped; the assertion after
  // the loop then reports it.
  while (timer->isActive() && seen.size() < 30) {
    const double before = d->windowOpacity();
    d->UpdateTime();
    seen.push_back(d->windowOpacity());
    if (timer->isActive()) {
      EXPECT_EQ(timer->interval(), 200);
      EXPECT_TRUE(d->isVisible());
    }
    // QWidget stores opacity in whole 255ths, so 0.9 is read back as 229/255, about 0.898; the
    // tolerance of 0.01 absorbs that. When less than a tenth is left, the step is whatever
    // remains, down to zero.
    EXPECT_NEAR(before - d->windowOpacity(), before < 0.1 ? before : 0.1, 0.01);
  }
  ASSERT_FALSE(timer->isActive());
  // Ten steps of a tenth use up the full opacity. The range up to twelve leaves room for rounding
  // near zero and a closing tick.
  EXPECT_GE(seen.size(), 10u);
  EXPECT_LE(seen.size(), 12u);
  // Opacity does nothing on a desktop without a compositor: the faded notice
  // must leave the screen itself.
  EXPECT_FALSE(d->isVisible());
  // Deletion through deleteLater() waits for an event loop, and none runs here. Sending the
  // deferred deletes by hand carries it out before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(d.isNull());
}

TEST(ImageDialog, SharedTipIsOneDialogAndIsMadeAgainAfterItsParentDeletedIt) {
  // The first parent is held by a unique_ptr so that it can be destroyed in the middle of the
  // test, while the second parent lives on.
  auto first = std::make_unique<QWidget>();
  QWidget other;
  QImageDialog* tip = QImageDialog::GetSingle(first.get());
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->parentWidget(), first.get());
  // While the shared tip exists, the parent passed in is ignored: the same dialog comes back and
  // stays with its first parent.
  EXPECT_EQ(QImageDialog::GetSingle(&other), tip);

  first.reset();  // deletes the tip with its parent
  QImageDialog* again = QImageDialog::GetSingle(&other);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->parentWidget(), &other);
  again->setTranslucentStart();  // a dangling pointer would fail here under ASan
  EXPECT_DOUBLE_EQ(again->windowOpacity(), 1.0);
}

namespace {
// The folder member is built before the constructor body runs, so the pictures have a place to go.
// The sizes matter: the button positions expected below are worked out from a 400 by 200
// background.
struct InfoFixture {
  ResourceFolder res;
  QString ok, close, cancel;
  InfoFixture() {
    writeSolid(res.image("info.png"), 400, 200, QColor(200, 200, 200));
    ok = writeStrip(res.image("ok.png"), 100, 30);
    close = writeStrip(res.image("close.png"), 20, 20);
    cancel = writeStrip(res.image("cancel.png"), 100, 30);
  }
};
}  // namespace

TEST(InformationDialog, ButtonsArePlacedByTheirRules) {
  InfoFixture f;
  // OK is centred, (400 - 100) / 2 = 150, and sits 15 above the bottom edge, 200 - 30 - 15 = 155.
  // Close is 7 from the top and right, 400 - 20 - 7 = 373. Cancel is 15 from the right, 400 - 100
  // - 15 = 285.
  struct Case {
    bool ok, close, cancel;
    QPoint okAt, closeAt, cancelAt;
  } cases[] = {
      {true, true, true, {150, 155}, {373, 7}, {285, 155}},
      {true, false, false, {150, 155}, {}, {}},
      {false, true, false, {}, {373, 7}, {}},
      // Cancel without OK lines up on its own height instead of reading a missing OK.
      {false, false, true, {}, {}, {285, 155}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ok << c.close << c.cancel);
    InformationDialog d;
    EXPECT_TRUE(d.SetImageBackgroud("/image/info.png"));
    EXPECT_EQ(d.size(), QSize(400, 200));
    // An empty path means that button is not wanted; its accessor then returns null, which is why
    // each position check below is guarded.
    d.setBtnImage(c.ok ? f.ok : QString(), c.close ? f.close : QString(), c.cancel ? f.cancel : QString());
    EXPECT_EQ(d.okButton() != nullptr, c.ok);
    EXPECT_EQ(d.closeButton() != nullptr, c.close);
    EXPECT_EQ(d.cancelButton() != nullptr, c.cancel);
    if (c.ok) {
      EXPECT_EQ(d.okButton()->pos(), c.okAt);
    }
    if (c.close) {
      EXPECT_EQ(d.closeButton()->pos(), c.closeAt);
    }
    if (c.cancel) {
      EXPECT_EQ(d.cancelButton()->pos(), c.cancelAt);
    }
  }
}

TEST(InformationDialog, OkReportsTheEditThenClosesCancelAndCloseHide) {
  InfoFixture f;
  for (bool withEdit : {true, false}) {
    SCOPED_TRACE(withEdit ? "with line edit" : "without line edit");
    InformationDialog d;
    d.SetImageBackgroud("/image/info.png");
    d.setBtnImage(f.ok, f.close, f.cancel);
    if (withEdit) {
      ASSERT_TRUE(d.setLineEdit(10, 10, 100, 20, "name"));
    }
    QStringList order;
    // Both handlers append to one list, so the order of the two signals is checked too. Separate
    // spies would only count them. The edited text must arrive before the plain OK signal.
    QObject::connect(&d, &InformationDialog::emitEditOK, [&](QString t) { order << "edit:" + t; });
    QObject::connect(&d, &InformationDialog::emitOnBtnOK, [&] { order << "ok"; });
    QSignalSpy finished(&d, &QDialog::finished);
    d.show();
    d.okButton()->click();
    EXPECT_EQ(order, withEdit ? QStringList({"edit:name", "ok"}) : QStringList({"ok"}));
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(finished.count(), 1) << "OK closes the dialog, which ends a modal run";

    QSignalSpy cancelled(&d, &InformationDialog::emitOnBtnCancel);
    QSignalSpy closed(&d, &InformationDialog::emitOnBtnClose);
    // Closing only hides this dialog, so the same object is shown again for each remaining button.
    d.show();
    d.cancelButton()->click();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_FALSE(d.isVisible());
    d.show();
    d.closeButton()->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(d.isVisible());
  }
}

TEST(InformationDialog, LineEditPlacementRules) {
  InfoFixture f;
  InformationDialog d;
  d.SetImageBackgroud("/image/info.png");
  // Zero for x or y is refused before an editor is made, so the accessor still returns null after
  // both calls.
  EXPECT_FALSE(d.setLineEdit(0, 10, 100, 20, "x"));
  EXPECT_FALSE(d.setLineEdit(10, 0, 100, 20, "x"));
  EXPECT_EQ(d.lineEdit(), nullptr);
  EXPECT_TRUE(d.setLineEdit(10, 10, 0, 0, QString()));
  ASSERT_NE(d.lineEdit(), nullptr);
  // Zero for width and height leaves the editor at its own size, remembered here for the next
  // comparison.
  const QSize natural = d.lineEdit()->size();
  EXPECT_EQ(d.lineEdit()->pos(), QPoint(10, 10));
  EXPECT_TRUE(d.lineEdit()->text().isEmpty());
  EXPECT_TRUE(d.setLineEdit(12, 14, 0, 30, "abc"));
  EXPECT_EQ(d.lineEdit()->size(), QSize(natural.width(), 30));
  EXPECT_TRUE(d.setLineEdit(12, 14, 150, 0, QString()));
  // Height 0 keeps the current height, here the 30 from the call before, and does not go back to
  // the natural one.
  EXPECT_EQ(d.lineEdit()->size(), QSize(150, 30));
  EXPECT_EQ(d.lineEdit()->text(), QString("abc")) << "an empty text leaves the old one";
  d.setLineEditText("new");
  EXPECT_EQ(d.lineEdit()->text(), QString("new"));
  EXPECT_EQ(d.findChildren<QLineEdit*>().size(), 1);
}

TEST(BootSplash, ClosesItselfAndCannotHangWhenTheTimeoutCameFirst) {
  ResourceFolder res;
  writeSolid(res.image("start_bg.png"), 300, 200, QColor(20, 120, 140));
  {
    BootWidget splash;
    EXPECT_EQ(splash.size(), QSize(300, 200));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));
    QTimer* closer = nullptr;
    // The closing timer is picked out by its interval, so other timers of the splash cannot be
    // mistaken for it.
    for (QTimer* t : splash.findChildren<QTimer*>())
      if (t->interval() == BootWidget::kLifetimeMs) closer = t;
    ASSERT_NE(closer, nullptr);
    EXPECT_TRUE(closer->isActive());
    // The owner's set-up outlasted the splash: the timeout fires before exec().
    splash.TimeOut();
    EXPECT_FALSE(closer->isActive());
    bool returned = false;
    // Rescue, so a failure does not hang the run; tied to the splash so it
    // cannot fire into a later test once the splash is gone.
    QTimer::singleShot(30000, &splash, [&] {
      if (!returned) splash.done(-1);
    });
    const int result = splash.exec();
    returned = true;
    // Only the rescue ends the run with -1, so any other result shows that exec() returned because
    // the timeout had been remembered.
    EXPECT_NE(result, -1) << "exec() entered a loop nobody would end";
    EXPECT_FALSE(splash.isVisible());
  }
  {
    // The usual order: exec() first, the timer ends it (driven by hand here).
    BootWidget splash;
    // A zero timer fires only once an event loop turns, which here is the one inside exec(), so
    // the timeout is certain to come second.
    QTimer::singleShot(0, &splash, &BootWidget::TimeOut);
    splash.exec();
    EXPECT_TRUE(splash.timedOut());
    EXPECT_FALSE(splash.isVisible());
  }
}

TEST(AboutBox, TakesThePictureSizeAndOkEndsTheModalRun) {
  ResourceFolder res;
  writeSolid(res.image("about.png"), 540, 430, QColor(240, 240, 240));
  writeStrip(res.image("OK_btn.png"), 75, 23);
  AboutDialog about;
  // The path is composed from the resource path here, not taken from res.image(). The size check
  // that follows holds only if both name the same file.
  about.SetImageBackgroud(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/about.png");
  EXPECT_EQ(about.size(), QSize(540, 430));
  EXPECT_EQ(about.m_btnOK->size(), QSize(75, 23));
  EXPECT_TRUE(about.label_3->openExternalLinks());
  // The click is queued first because exec() blocks; it runs inside the modal loop and must end
  // it.
  QTimer::singleShot(0, about.m_btnOK, &QAbstractButton::click);
  about.exec();
  EXPECT_FALSE(about.isVisible());
}

namespace {
// Every picture the framed message reads; a missing button picture would
// raise a modal error box.
void writeMessagePictures(const ResourceFolder& res) {
  for (const char* name : {"button_ok.png", "button_cancel.png", "button_yes.png", "button_no.png",
                           "button_Restart.png", "button_Restart_later.png"})
    writeStrip(res.image(QString("pic/") + name), 75, 23);
  writeStrip(res.image("pic/button_close.png"), 14, 14);
  // The heights of the top and bottom pictures, 36 and 28, come back in the tests below: in the
  // expected width and as the limit of the drag band.
  writeSolid(res.image("pic/message_top.png"), 40, 36, Qt::darkCyan);
  writeSolid(res.image("pic/message_bottom.png"), 40, 28, Qt::white);
  writeSolid(res.image("pic/warning.png"), 32, 32, Qt::yellow);
}
}  // namespace

TEST(FramedMessage, ButtonsAndResultsFollowTheStyle) {
  ResourceFolder res;
  writeMessagePictures(res);
  // The style picks both the buttons and the results they give. With style 0x0 the second button
  // is hidden, yet the close button still answers Cancel in its place.
  struct Case {
    unsigned style;
    bool secondShown;
    int okResult;      // -1: OK does nothing
    int cancelResult;
  } cases[] = {
      {0x0, false, QMessageBox::Ok, QMessageBox::Cancel},
      {0x100, true, QMessageBox::Ok, QMessageBox::Cancel},
      {0x412, true, QMessageBox::Yes, QMessageBox::No},
      {0x200, true, -1, QMessageBox::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.style);
    QMessageDlg okRun;
    okRun.SetMessage("Short message.");
    okRun.SetMessageStyle(c.style);
    // A click that leaves the dialog up ends the run with -1 right after it.
    QTimer::singleShot(0, &okRun, [&] {
      okRun.okButton()->click();
      if (okRun.isVisible()) okRun.done(-1);
    });
    EXPECT_EQ(okRun.exec(), c.okResult);
    // The dialog is already hidden once exec() returns, so isVisible() would be false for any
    // child. isVisibleTo() tells whether the button would show along with its dialog.
    EXPECT_EQ(okRun.cancelButton()->isVisibleTo(&okRun), c.secondShown);

    QMessageDlg closeRun;
    closeRun.SetMessageStyle(c.style);
    QTimer::singleShot(0, closeRun.closeButton(), &QAbstractButton::click);
    EXPECT_EQ(closeRun.exec(), c.cancelResult) << "the close button acts as the second button";
  }
}

TEST(FramedMessage, LongLineWidensTheDialogUpToTheCap) {
  ResourceFolder res;
  writeMessagePictures(res);
  QMessageDlg shortOne;
  shortOne.SetMessage("Hi");
  shortOne.show();
  // With these pictures the shortest dialog is 2 * (36 + 28) + 1 = 129, times 1.618 = 208.7, cut
  // to 208, plus 1 = 209 wide.
  const int base = static_cast<int>((2 * (36 + 28) + 1) * 1.618) + 1;
  EXPECT_EQ(shortOne.width(), base);

  QMessageDlg longOne;
  longOne.SetMessage(QString(400, QChar('w')));
  longOne.show();
  EXPECT_EQ(longOne.width(), 560 + 41);
  EXPECT_EQ(longOne.messageRect().left(), 20);
}

TEST(FramedMessage, DraggedOnlyByItsTopBand) {
  ResourceFolder res;
  writeMessagePictures(res);  // top band 36 pixels high
  // The band covers rows 0 to 35, so 35 is the last that drags and 36 the first that does not.
  // QImageDialog differs: its band leaves out row 0 and includes row 36.
  for (int pressY : {10, 35, 36, 60}) {
    SCOPED_TRACE(pressY);
    // Each press gets a new dialog, so no release is needed to clear the drag state between cases.
    QMessageDlg d;
    d.SetMessage("Drag me.");
    d.show();
    const QPoint start = d.frameGeometry().topLeft();
    mouse(&d, QEvent::MouseButtonPress, QPoint(50, pressY));
    const QPointF local(80, pressY + 20);
    QMouseEvent move(QEvent::MouseMove, local, local, QPointF(start + QPoint(80, pressY + 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &move);
    const QPoint expected = pressY < 36 ? start + QPoint(30, 20) : start;
    EXPECT_EQ(d.frameGeometry().topLeft(), expected);
  }
}
