// The exit's order: downloads stopped and written before any page goes,
// pages deleted newest first one per tick, the end announced after the last.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "mainwindow/exitsequence.h"

namespace {

class FakePages : public ExitSteps {
 public:
  explicit FakePages(int pages) {
    for (int i = 1; i <= pages; ++i) open << QString("page%1").arg(i);
  }
  QStringList open;
  QStringList log;

  void stopDownloads() override { log << "downloads stopped and written"; }
  int openPageCount() const override { return open.size(); }
  void deleteLastPage() override { log << "delete " + open.takeLast(); }
};

}  // namespace

TEST(ExitSequence, WithoutPagesTheEndComesInsideTheCall) {
  FakePages pages(0);
  ExitSequence exit(&pages);
  QStringList order;
  QObject::connect(&exit, &ExitSequence::emitWebviewCloseOK, [&] { order << "end"; });
  EXPECT_TRUE(exit.MainWindowExit());
  EXPECT_EQ(pages.log, QStringList{"downloads stopped and written"});
  EXPECT_EQ(order, QStringList{"end"});
  EXPECT_TRUE(exit.finished());
  EXPECT_FALSE(exit.running());
}

TEST(ExitSequence, PagesGoNewestFirstOnePerTickThenTheEnd) {
  FakePages pages(3);
  ExitSequence exit(&pages);
  int ticksSeen = 0;
  QObject::connect(&exit, &ExitSequence::emitWebviewCloseOK, [&] { pages.log << "end"; });
  EXPECT_TRUE(exit.MainWindowExit());
  EXPECT_EQ(pages.log, QStringList{"downloads stopped and written"});  // nothing deleted yet
  EXPECT_TRUE(exit.running());
  QTimer* timer = exit.findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), ExitSequence::kPageIntervalMs);
  QObject::connect(timer, &QTimer::timeout, [&] { ++ticksSeen; });

  ASSERT_TRUE(QTest::qWaitFor([&] { return exit.finished(); }, 60000));  // only a hang takes a minute
  EXPECT_EQ(pages.log, (QStringList{"downloads stopped and written", "delete page3", "delete page2",
                                    "delete page1", "end"}));
  // Pages on the first three ticks, the end on the fourth.
  EXPECT_EQ(ticksSeen, 4);
}

TEST(ExitSequence, ASecondRequestWhileOneRunsDoesNothing) {
  FakePages pages(2);
  ExitSequence exit(&pages);
  QSignalSpy ended(&exit, &ExitSequence::emitWebviewCloseOK);
  EXPECT_TRUE(exit.MainWindowExit());
  EXPECT_FALSE(exit.MainWindowExit());
  ASSERT_TRUE(QTest::qWaitFor([&] { return exit.finished(); }, 60000));  // only a hang takes a minute
  EXPECT_FALSE(exit.MainWindowExit());
  EXPECT_EQ(pages.log.count("downloads stopped and written"), 1);
  EXPECT_EQ(ended.count(), 1);
}

TEST(ExitSequence, TheEndMayDeleteTheSequenceFromItsOwnSignal) {
  FakePages pages(1);
  auto* exit = new ExitSequence(&pages);
  bool ended = false;
  QObject::connect(exit, &ExitSequence::emitWebviewCloseOK, [&] {
    ended = true;
    exit->deleteLater();
  });
  QPointer<ExitSequence> watch(exit);
  exit->MainWindowExit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 60000));  // only a hang takes a minute
  EXPECT_TRUE(ended);
}
