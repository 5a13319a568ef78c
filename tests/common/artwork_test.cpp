// The picture generator: every picture the pages read exists with a usable
// size, button strips split into four frames, two runs give the same files,
// and so does a run on a machine with no thread to spare.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QProcess>
#include <QTemporaryDir>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace {

// Runs the generator; "" when it succeeded, else how it failed and what it
// printed, so a failed set-up names its cause in every test's message.
std::string runGenerator(const QStringList& args) {
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  tool.setProcessEnvironment(env);
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(REELWARDEN_ARTWORK_TOOL, args);
  const bool finished = tool.waitForFinished(300000);
  const std::string run = "generator " + args.join(' ').toStdString() + ": ";
  const std::string output = QString::fromLocal8Bit(tool.readAll()).toStdString();
  if (!finished) return run + "did not finish (" + tool.errorString().toStdString() + ") " + output;
  if (tool.exitStatus() != QProcess::NormalExit) return run + "crashed " + output;
  if (tool.exitCode() != 0) return run + "exit code " + std::to_string(tool.exitCode()) + " " + output;
  return {};
}

std::map<QString, QByteArray> digests(const QString& root) {
  std::map<QString, QByteArray> out;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    out[path.mid(root.length())] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
  }
  return out;
}

// The pictures the pages and dialogs read, below image/.
const char* const kNeeded[] = {
    "1Clock_BTN.png", "1Play_BTN.png", "1Stop_BTN.png", "1middle_BG.png", "1refresh_BTN.png", "2222.png",
    "ABOUT_icon_btn.png", "Add_New_Website.png", "Audio_btn.png", "BTN_Cancel_1.png", "BTN_Converted.png",
    "BTN_Downloaded.png", "BTN_Downloading.png", "BTN_OK_Message.png", "BTN_Paste_URL.png", "BTN_T.png",
    "BUTTON_Cancel_m.png", "BUTTON_OK_m.png", "Btn_Cancel_2.png", "Cancel_btn.png", "Change_btn.png",
    "Clipboard_information.png", "Close_btn.png", "Close_message.png", "Corvane_LOGO.png", "Customize_btn.png",
    "Device_btn.png", "Download_BTN_TOP.png", "Download_Now_btn.png", "Download_button.png", "Edit_bg.png",
    "FOOT_2.png", "Favorite_btn.png", "Format_btn.png", "Free_Clipharbor.png", "General_btn.png", "HD_btn.png",
    "HELP_icon_btn.png", "Home_icon_btn.png", "IPAD_128.png", "LINE.png", "Location_btn.png", "OFF_btn.png",
    "OK_btn.png", "Online_BTN_TOP.png", "PLAY_BTN_play.png", "Pause-All_btn.png", "Pre_location.png",
    "Preferences_bg.png", "Resume_All_btn.png", "Sanpshot_Settings_BG.png", "Video_btn.png", "Video_icon.png",
    "Videoprogress_bg.png", "WEB_btn.png", "about.png", "add_btn.png", "add_information_bg.png",
    "bg_Converted.png", "bg_downloaded.png", "bg_white.png", "bottom_format.png", "bottom_selectbg.png",
    "bottomright.png", "btn_Reset_warning.png", "btn_bg.png", "btn_cancel.png", "btn_copy.png",
    "btn_default.png", "btn_folder.png", "btn_next.png", "btn_play_about.png", "btn_repair.png",
    "button_Cancel_1.png", "button_Convet.png", "button_close.png", "button_main_menu.png", "format_item.png",
    "icon_Failed.png", "icon_Size.png", "icon_Type.png", "icon_clock.png", "icon_screen-size.png",
    "icon_waiting.png", "icon_web.png", "icon_youtube.png", "line_contacts.png", "line_else.png",
    "lliebiao2_btn.png", "lliebiao_btn.png", "login_YouTube_Bg.png", "main_Top.png", "main_foot.png",
    "news_bg.png", "on_btn.png", "playlist_bg.PNG", "pre_Download_btn.png", "pre_download.png",
    "pre_genral.png", "search_image.png", "selectbg.png", "small_Videoprogress_bg.png", "sreach_btn.png",
    "star_btn.png", "start_bar.gif", "start_bg.png", "supported_video_sites_BG.png", "sure_icon.png",
    "tab_addNew.png", "tab_btn.png", "tab_close.png", "tilteBar_image.png", "tip.png", "urlitem_top.png",
    "web_btn_home.png", "web_btn_left.png", "web_btn_refresh.png", "web_btn_right.png",
    "web_icon_nothing.png", "web_left_btn.png", "web_loading.gif", "web_right_btn.png",
    "PlayerImage/Slider.png", "PlayerImage/bar_bg.png", "PlayerImage/bottom.PNG", "PlayerImage/close_play.png",
    "PlayerImage/downallow.png", "PlayerImage/play_list.png", "PlayerImage/scroll_Slider.png",
    "PlayerImage/slider_M.png", "PlayerImage/top.png", "PlayerImage/upallow.png",
    "PlayerImage/Burst_shooting.png", "PlayerImage/PLAY_BTN_Aceleration.png",
    "PlayerImage/PLAY_BTN_Deceleration.png", "PlayerImage/Play_Stop_btn.png",
    "PlayerImage/Play_btn_Full_Screen1.png", "PlayerImage/Play_btn_Open_files.png",
    "PlayerImage/Play_btn_Snapshot.png", "PlayerImage/Play_btn_back_Screen.png",
    "PlayerImage/Play_btn_playlist.png", "PlayerImage/Play_btn_playlist1.png", "PlayerImage/Play_mute_btn.png",
    "PlayerImage/Play_mute_on_btn.png", "PlayerImage/Play_mute_on_btn1.png", "PlayerImage/Play_next_btn.png",
    "PlayerImage/Play_pase_PLAY_btn.png", "PlayerImage/Play_pase_btn.png", "PlayerImage/Play_previous_btn.png",
    "PlayerImage/line.png", "PlayerImage/line1.png",
    "pic/icon.png", "pic/message_top.png", "pic/message_bottom.png", "pic/message_line_left.png",
    "pic/message_line_right.png", "pic/warning.png", "pic/Success.png", "pic/error.png", "pic/button_ok.png",
    "pic/button_cancel.png", "pic/button_yes.png", "pic/button_no.png", "pic/button_Restart.png",
    "pic/button_Restart_later.png", "pic/button_close.png",
};

class Artwork : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_first = new QTemporaryDir;
    s_second = new QTemporaryDir;
    for (const QStringList& args : {QStringList{s_first->path()}, QStringList{s_second->path()},
                                    QStringList{"--list", s_first->path() + "/list.txt"}}) {
      s_problem = runGenerator(args);
      if (!s_problem.empty()) break;
    }
  }
  static void TearDownTestSuite() {
    delete s_first;
    delete s_second;
  }
  static QString image(const QString& name) { return s_first->path() + "/image/" + name; }
  static QTemporaryDir* s_first;
  static QTemporaryDir* s_second;
  static std::string s_problem;  // why the pictures could not be made, "" when they were
};
QTemporaryDir* Artwork::s_first = nullptr;
QTemporaryDir* Artwork::s_second = nullptr;
std::string Artwork::s_problem = "not run";

}  // namespace

TEST_F(Artwork, EveryNeededPictureExists) {
  ASSERT_EQ(s_problem, "");
  for (const char* name : kNeeded) {
    const QImageReader reader(image(name));
    EXPECT_TRUE(reader.canRead()) << name;
    EXPECT_FALSE(reader.size().isEmpty()) << name;
  }
}

TEST_F(Artwork, StripsSplitIntoFourWholeFrames) {
  ASSERT_EQ(s_problem, "");
  QFile list(s_first->path() + "/list.txt");
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  int strips = 0;
  for (const QByteArray& line : list.readAll().split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 4) continue;
    const QString name = QString::fromUtf8(f[0]);
    const int w = f[1].toInt(), h = f[2].toInt(), frames = f[3].toInt();
    const QImage picture(image(name));
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    EXPECT_EQ(picture.size(), QSize(w * frames, h)) << name.toStdString();
    if (frames == 4) {
      ++strips;
      // Each frame is drawn: no frame of a strip is left empty.
      for (int k = 0; k < 4; ++k) {
        bool inked = false;
        for (int y = 0; y < h && !inked; ++y)
          for (int x = k * w; x < (k + 1) * w && !inked; ++x) inked = qAlpha(picture.pixel(x, y)) > 0;
        EXPECT_TRUE(inked) << name.toStdString() << " frame " << k;
      }
    }
  }
  EXPECT_GT(strips, 60);
}

TEST_F(Artwork, AnimationsHaveSeveralFrames) {
  ASSERT_EQ(s_problem, "");
  for (const char* name : {"start_bar.gif", "web_loading.gif"}) {
    QMovie movie(image(name));
    ASSERT_TRUE(movie.isValid()) << name;
    EXPECT_GT(movie.frameCount(), 5) << name;
  }
}

TEST_F(Artwork, TranslucentDialogsHaveClearCorners) {
  ASSERT_EQ(s_problem, "");
  for (const char* name : {"Close_message.png", "about.png", "start_bg.png", "Preferences_bg.png"}) {
    const QImage picture(image(name));
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << name;
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 255) << name;
  }
}

TEST_F(Artwork, FormsLeaveTheirFirstLabelRoomBelowTheBand) {
  ASSERT_EQ(s_problem, "");
  struct Form {
    const char* name;
    int labelLeft, labelRight, boxTop;  // where the first label is written, above its box
  } forms[] = {{"Add_New_Website.png", 38, 130, 58}, {"Edit_bg.png", 16, 100, 54}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const QImage form(image(f.name));
    ASSERT_FALSE(form.isNull());
    auto dark = [&](int x, int y) { return form.pixelColor(x, y).lightness() < 150; };
    int bandEnd = 1;
    while (bandEnd < form.height() && dark(form.width() / 2, bandEnd)) ++bandEnd;
    int firstInk = -1;
    for (int y = bandEnd; y < f.boxTop && firstInk < 0; ++y)
      for (int x = f.labelLeft; x < f.labelRight && firstInk < 0; ++x)
        if (dark(x, y)) firstInk = y;
    ASSERT_GT(firstInk, 0) << "no label above the box";
    EXPECT_GE(firstInk - bandEnd, 4) << "the label touches the band";
  }
}

TEST_F(Artwork, TheAddSiteFormLinesUpItsBoxes) {
  ASSERT_EQ(s_problem, "");
  const QImage form(image("Add_New_Website.png"));
  ASSERT_EQ(form.size(), QSize(474, 284));
  auto rightEdge = [&](int y) {
    int x = form.width() - 3;
    while (x > 0 && form.pixelColor(x, y) == form.pixelColor(form.width() - 3, y)) --x;
    return x;
  };
  EXPECT_EQ(rightEdge(58 + 29), rightEdge(171 + 14));
}

TEST_F(Artwork, TheRenameMarkFillsItsButton) {
  // A mark the user can find and aim at, not a speck in a 22-pixel button.
  ASSERT_EQ(s_problem, "");
  const QImage strip(image("BTN_T.png"));
  ASSERT_EQ(strip.size(), QSize(4 * 22, 22));
  QRect inked;
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 22; ++x)
      if (qAlpha(strip.pixel(x, y)) > 128) inked |= QRect(x, y, 1, 1);
  EXPECT_GE(inked.width(), 11) << "normal frame";
  EXPECT_GE(inked.height(), 11) << "normal frame";
}

TEST_F(Artwork, TwoRunsWriteTheSameFiles) {
  ASSERT_EQ(s_problem, "");
  auto first = digests(s_first->path() + "/image");
  auto second = digests(s_second->path() + "/image");
  EXPECT_EQ(first.size(), second.size());
  for (const auto& [name, digest] : first) {
    auto other = second.find(name);
    ASSERT_NE(other, second.end()) << name.toStdString();
    EXPECT_EQ(digest, other->second) << name.toStdString();
  }
}

// A machine that cannot start one more thread (a loaded runner, a thread
// limit) must not stop the generator: it draws and converts on its own
// thread, and its ffmpeg runs on one. The run here is held to two tasks, the
// generator and its ffmpeg, under a user id no other process has, so the
// limit counts those two only; it must finish and write the same files.
// Only root can give a child another user id.
TEST_F(Artwork, NoThreadToSpareGivesTheSamePictures) {
  ASSERT_EQ(s_problem, "");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the generator under a user id of its own";
  const uid_t uid = 61000 + uid_t(getpid() % 4000);
  // The other user may not enter the build or source tree (a checkout under
  // a private home or a mktemp folder), so it runs copies of the generator
  // and of the files it draws from, in a folder of its own.
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString toolCopy = work.path() + "/reelwarden_artwork";
  const QString catalogue = work.path() + "/format.xml";
  const QString sites = work.path() + "/usualurl.xml";
  ASSERT_TRUE(QFile::copy(REELWARDEN_ARTWORK_TOOL, toolCopy));
  ASSERT_TRUE(QFile::copy(REELWARDEN_SOURCE_DIR "/src/Download/format/format.xml", catalogue));
  ASSERT_TRUE(QFile::copy(REELWARDEN_SOURCE_DIR "/src/Online/usualurl.xml", sites));
  for (const QString& path : {work.path(), toolCopy, catalogue, sites})
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
  // Every folder above the work folder must let that user through; the
  // temporary folder's parents normally do.
  for (QDir up(work.path()); up.cdUp() && !up.isRoot();)
    ASSERT_TRUE(QFile::permissions(up.path()) & QFile::ExeOther)
        << up.path().toStdString() << " is closed to other users: set TMPDIR to a folder they can enter";
  const QByteArray tool = QFile::encodeName(toolCopy);
  const QByteArray home = QFile::encodeName(work.path());
  const QByteArray out = QFile::encodeName(work.path() + "/out");
  const QByteArray catalogueFile = QFile::encodeName(catalogue);
  const QByteArray sitesFile = QFile::encodeName(sites);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit two{2, 2};
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0 ||
        setrlimit(RLIMIT_NPROC, &two) != 0)
      _exit(126);
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    setenv("REELWARDEN_FORMAT_CATALOGUE", catalogueFile.constData(), 1);
    setenv("REELWARDEN_USUAL_SITES", sitesFile.constData(), 1);
    execl(tool.constData(), tool.constData(), out.constData(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // A generator waiting for a thread that never starts would wait forever:
  // the test gives up long after a normal run ends.
  int status = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limit) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the generator did not finish with no thread to spare";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto expected = digests(s_first->path() + "/image");
  const auto made = digests(work.path() + "/out/image");
  EXPECT_EQ(made.size(), expected.size());
  for (const auto& [name, digest] : expected) {
    const auto other = made.find(name);
    ASSERT_NE(other, made.end()) << name.toStdString();
    EXPECT_EQ(digest, other->second) << name.toStdString();
  }
}
