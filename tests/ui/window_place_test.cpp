// Where the main window opens: never larger than the screen's available
// area, small enough for a 1280x720 screen at scale 2, and where it was when
// it last closed, moved back onto the screen when that place is gone.

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

#include "app/settings.h"
#include "ui/main_window.h"
#include "ui/window_placement.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(WindowPlace, FirstPlaceFitsTheAvailableArea) {
  const QSize templateSize(936, 670);  // the dialog's at scale 2
  struct Case {
    const char* name;
    QRect available;
    int widthPercent, heightPercent;
    QSize frameExtra;
    std::optional<QPoint> stored;
    WindowPlace expected;
    std::optional<QSize> storedSize{};  // device-independent pixels
  };
  const Case cases[] = {
      // 1600x1000 at scale 2: the template does not fit; the window takes
      // the whole area, less its frame.
      {"smallScreenFirstStart", QRect(0, 0, 800, 470), 60, 80, QSize(0, 30), std::nullopt,
       {QSize(800, 440), QPoint(0, 0)}},
      {"roomyScreenFirstStart", QRect(0, 0, 1920, 1050), 60, 80, QSize(), std::nullopt,
       {QSize(1152, 840), QPoint(0, 0)}},
      // A panel at the top: the corner is the area's, not the screen's.
      {"panelAtTheTop", QRect(0, 32, 1920, 1048), 60, 80, QSize(), std::nullopt, {QSize(1152, 838), QPoint(0, 32)}},
      // A stored share smaller than the template stays as small.
      {"storedSmall", QRect(0, 0, 1920, 1080), 30, 40, QSize(), QPoint(200, 100), {QSize(576, 432), QPoint(200, 100)}},
      // A stored place beyond the right and bottom edges comes back inside.
      {"storedOffScreen", QRect(0, 0, 1920, 1080), 50, 50, QSize(4, 30), QPoint(5000, 3000),
       {QSize(960, 540), QPoint(1920 - 964, 1080 - 570)}},
      // A second screen left of the primary one has negative coordinates.
      {"storedOnLeftScreen", QRect(-1280, 0, 1280, 1024), 50, 50, QSize(), QPoint(-1200, 10),
       {QSize(640, 512), QPoint(-1200, 10)}},
      // Nonsense percentages: at most the area, at least the smallest window.
      {"percentTooLarge", QRect(0, 0, 1024, 768), 250, 250, QSize(), QPoint(0, 0), {QSize(1024, 768), QPoint(0, 0)}},
      {"percentZero", QRect(0, 0, 1024, 768), 0, 0, QSize(), QPoint(0, 0), {kSmallestMainWindow, QPoint(0, 0)}},
      // A size kept in device-independent pixels wins over the shares: kept
      // at scale 1 on 1920x1080, it is the same size at scale 2 where it
      // fits, and no more than the area where it does not.
      {"storedSizeSameAtScale2", QRect(0, 0, 960, 540), 60, 80, QSize(0, 12), QPoint(10, 10),
       {QSize(700, 400), QPoint(10, 10)}, QSize(700, 400)},
      {"storedSizeLargerThanArea", QRect(0, 0, 683, 384), 60, 80, QSize(2, 12), QPoint(10, 10),
       {QSize(681, 372), QPoint(0, 0)}, QSize(1152, 864)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPlace place =
        FirstWindowPlace(c.available, c.widthPercent, c.heightPercent, templateSize, c.frameExtra, c.stored,
                         c.storedSize);
    EXPECT_EQ(place.size, c.expected.size);
    EXPECT_EQ(place.frame, c.expected.frame);
    EXPECT_TRUE(c.available.contains(QRect(place.frame, place.size + c.frameExtra)));
  }
  EXPECT_EQ(StoredPercent(QSize(1000, 540), QRect(0, 0, 1920, 1080)), QSize(52, 50));
  EXPECT_EQ(StoredPercent(QSize(5000, 1), QRect(0, 0, 1920, 1080)), QSize(100, 1));
}

TEST(WindowPlace, DialogOpensOnScreenAndComesBackWhereItClosed) {
  uitest::App();
  uitest::ScriptedSeams script;
  fs::remove(uitest::SettingsFile());
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // A 1280x720 screen at scale 2, less a panel and a title bar.
  constexpr int kAllowance = 48;
  QPoint closedAt;
  {
    MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(area.contains(dialog.frameGeometry()));
    EXPECT_LE(dialog.minimumSize().width(), 1280 / 2);
    EXPECT_LE(dialog.minimumSize().height() + kAllowance, 720 / 2);
    dialog.setGeometry(QRect(area.topLeft() + QPoint(90, 40), QSize(area.width() / 2, area.height() / 2)));
    QCoreApplication::processEvents();
    closedAt = dialog.frameGeometry().topLeft();
    dialog.reject();
  }
  const Settings saved = LoadSettingsFile(uitest::SettingsFile(), "unused");
  EXPECT_EQ(saved.windowWidthPercent, 50);
  EXPECT_EQ(saved.windowHeightPercent, 50);
  EXPECT_EQ(saved.windowWidth, area.width() / 2);  // device-independent pixels
  EXPECT_EQ(saved.windowHeight, area.height() / 2);
  EXPECT_EQ(saved.windowX, closedAt.x());
  EXPECT_EQ(saved.windowY, closedAt.y());
  {
    MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.frameGeometry().topLeft(), closedAt);
    EXPECT_EQ(dialog.size(), QSize(area.width() / 2, area.height() / 2));
    dialog.reject();
  }
  // A place that is gone (a screen unplugged, a file edited by hand) opens
  // inside the available area all the same.
  Settings edited = saved;
  edited.windowX = 7000;
  edited.windowY = -900;
  edited.windowWidthPercent = 100;
  edited.windowHeightPercent = 100;
  edited.windowWidth = 9000;
  edited.windowHeight = 9000;
  ASSERT_TRUE(SaveSettingsFile(uitest::SettingsFile(), edited));
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(area.contains(dialog.frameGeometry()));
  EXPECT_EQ(dialog.frameGeometry().size(), area.size());
  dialog.reject();
}

}  // namespace
