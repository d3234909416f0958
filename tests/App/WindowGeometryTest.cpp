#include "App/ContentView.h"
#include "App/MainWindow.h"
#include "App/SettingsWindow.h"
#include "Models/AppSettings.h"
#include "Views/ScreenRoom.h"
#include "Views/WindowPlacement.h"
#include "Workspace/AppState.h"
#include "support/OffscreenScreens.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zenquil {
namespace {

using testing::OffscreenScreens;

// The screens a window must come up whole on: smaller than the main window's 900 × 600, a
// common desktop, and that desktop at 200 % as X11 and Wayland report it.
const char* const kScreens[] = {OffscreenScreens::kSmall, OffscreenScreens::kFullHD, OffscreenScreens::kScale2,
                                OffscreenScreens::kWaylandScale2};

class WindowGeometryTest : public ::testing::Test {
protected:
    void TearDown() override { ContentView::resetStartupSequenceForTesting(); }

    // Shows the window on the screen as the application does (placed as it is shown), then
    // checks it came up inside the available area; gives where it stood once shown.
    static QRect showOn(QWidget& window, QScreen* screen)
    {
        window.setScreen(screen);
        // A window is created where it stands: on that screen, as the main window is on its own.
        window.move(screen->availableGeometry().topLeft());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        EXPECT_EQ(window.screen()->name(), screen->name());
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(screen->availableGeometry().contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        return frame;
    }

    testing::ScopedTestHome home_;
    AppState appState_;
    AppSettings settings_;
};

// At 200 % on 1920 × 1080 (960 × 540 logical) a 900 × 600 minimum left the pane's last rows
// and the sidebar's footer below the screen's edge.
TEST_F(WindowGeometryTest, TheMainWindowComesUpWholeOnEveryScreenAndStaysWhereItWasShown)
{
    if (OffscreenScreens::ranInAProcessWithThem())
        return;
    WindowPlacement placement;
    placement.install();
    for (const char* name : kScreens) {
        SCOPED_TRACE(name);
        QScreen* screen = OffscreenScreens::screen(name);
        ASSERT_TRUE(screen);
        MainWindow window(appState_, settings_, ApplicationLifecycleRecordResult{});
        const QRect shown = showOn(window, screen);
        const QSize room = ScreenRoom::of(&window);
        EXPECT_EQ(window.minimumSize(), MainWindow::minimumFor(room));
        EXPECT_EQ(window.size(), MainWindow::defaultSize(room));
        if (room.width() >= 900 && room.height() >= 600) {
            EXPECT_EQ(window.minimumSize(), QSize(900, 600));
        }
        // Its content fits it: nothing is laid out below the window's edge.
        EXPECT_LE(window.centralWidget()->geometry().bottom(), window.rect().bottom());
        QCoreApplication::processEvents();
        EXPECT_EQ(window.frameGeometry(), shown) << "moved or resized after it was shown";
        ContentView::resetStartupSequenceForTesting();
    }
}

TEST_F(WindowGeometryTest, TheSettingsWindowShrinksToTheScreenAndScrollsItsPage)
{
    if (OffscreenScreens::ranInAProcessWithThem())
        return;
    WindowPlacement placement;
    placement.install();
    for (const char* name : kScreens) {
        SCOPED_TRACE(name);
        QScreen* screen = OffscreenScreens::screen(name);
        ASSERT_TRUE(screen);
        SettingsWindow window;
        auto* page = new QLabel(QStringLiteral("settings"));
        window.setContent(page);
        showOn(window, screen);
        const QSize room = ScreenRoom::of(&window);
        EXPECT_EQ(window.size(), SettingsWindow::kSize.boundedTo(room));
        EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "still a fixed size";
        // The page keeps its size; what the window has no room for scrolls.
        auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("settings-window-scroll"));
        ASSERT_TRUE(scroll);
        EXPECT_GE(scroll->widget()->width(), SettingsWindow::kSize.width());
        EXPECT_GE(scroll->widget()->height(), SettingsWindow::kSize.height());
        const bool fits = room.width() >= SettingsWindow::kSize.width() && room.height() >= SettingsWindow::kSize.height();
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0 || scroll->horizontalScrollBar()->maximum() > 0, !fits);
    }
}

} // namespace
} // namespace zenquil
