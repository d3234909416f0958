#include "Views/Fonts.h"
#include "Views/Theme.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Runs what the widgets queued.
void settleTheme()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

constexpr Qt::WindowFlags kButtonHints =
    Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

TEST(Theme, AliasesAreTheirSourceColours)
{
    EXPECT_EQ(Theme::windowBackground(), Theme::content());
    EXPECT_EQ(Theme::paneBackground(), Theme::content());
    EXPECT_EQ(Theme::controlBackground(), Theme::chrome());
    EXPECT_EQ(Theme::sidebarBackground(), Theme::sidebar());
    EXPECT_EQ(Theme::cardBackground(), Theme::card());
    // Every window is dark: no background or label colour is light on light.
    for (const QColor& c : {Theme::chrome(), Theme::content(), Theme::sidebar(), Theme::card(), Theme::altRow()})
        EXPECT_LT(c.lightnessF(), 0.2);
    EXPECT_GT(Theme::primaryLabel().lightnessF(), 0.9);
    EXPECT_EQ(Theme::systemOrange(), QColor(0xFF, 0x9F, 0x0A));
}

TEST(Theme, PaletteIsDarkWithTheAccentForSelectionAndLinks)
{
    const QPalette p = Theme::palette();
    EXPECT_EQ(p.color(QPalette::Highlight), Theme::accent());
    EXPECT_EQ(p.color(QPalette::Link), Theme::accent());
    EXPECT_EQ(p.color(QPalette::Window), Theme::windowBackground());
    EXPECT_GT(p.color(QPalette::WindowText).lightnessF(), p.color(QPalette::Window).lightnessF());
    EXPECT_GT(p.color(QPalette::Active, QPalette::Text).alphaF(), p.color(QPalette::Disabled, QPalette::Text).alphaF());
}

TEST(Theme, ApplicationThemeIsFusionWithTheDarkPaletteAndPixelSizedText)
{
    Theme::applyApplicationTheme(*qApp);
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), Theme::accent());
    // A pixel size: a point size would grow with the screen's dpi.
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    EXPECT_EQ(Fonts::font(TextStyle::Caption).pixelSize(), 10);
    EXPECT_EQ(Fonts::font(TextStyle::Headline).weight(), QFont::Bold);
    EXPECT_EQ(Fonts::monospaced(12).pixelSize(), 12);
}

TEST(Theme, ChromeSetsTheBackgroundAndTheEnabledButtons)
{
    const struct {
        const char* what;
        Qt::WindowFlags initial;
        const WindowChromeConfiguration& chrome;
        Qt::WindowFlags expectedButtons;
    } cases[] = {
        {"settings on a window with every button", Qt::Window, Theme::settingsWindowChrome(), Qt::WindowCloseButtonHint},
        {"settings on a window without minimise or zoom",
         Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint,
         Theme::settingsWindowChrome(), Qt::WindowCloseButtonHint},
        {"main enables all three", Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint, Theme::mainWindowChrome(),
         kButtonHints},
        {"dashboard enables all three", Qt::Window, Theme::dashboardWindowChrome(), kButtonHints},
    };
    for (const auto& c : cases) {
        QWidget window(nullptr, c.initial);
        Theme::configure(&window, c.chrome);
        EXPECT_EQ(window.windowFlags() & kButtonHints, c.expectedButtons) << c.what;
        EXPECT_EQ(window.palette().color(QPalette::Window), Theme::chrome()) << c.what;
        EXPECT_EQ(window.palette().color(QPalette::Highlight), Theme::accent()) << c.what;
        EXPECT_EQ(Theme::appliedChrome(&window), c.chrome) << c.what;
    }
}

TEST(Theme, ALaterChromeReplacesTheEarlierAndKeepsTheWindowShown)
{
    QWidget window;
    window.show();
    Theme::configure(&window, Theme::mainWindowChrome());
    ASSERT_TRUE(Theme::appliedChrome(&window));
    EXPECT_TRUE(Theme::appliedChrome(&window)->fullSizeContentView);
    Theme::configure(&window, Theme::settingsWindowChrome());
    // New window flags hide a window; the chrome must not.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    Theme::configure(&window, Theme::dashboardWindowChrome());
    EXPECT_FALSE(Theme::appliedChrome(&window)->fullSizeContentView);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST(Theme, APinnedChromeComesBackAfterItWasChanged)
{
    QWidget window;
    Theme::pinWindowChrome(&window, Theme::settingsWindowChrome());
    QPalette light = window.palette();
    light.setColor(QPalette::Window, Qt::white);
    window.setPalette(light);
    settleTheme();
    EXPECT_EQ(window.palette().color(QPalette::Window), Theme::chrome());

    window.setWindowFlags(window.windowFlags() | Qt::WindowMinimizeButtonHint);
    window.show();
    settleTheme();
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.isVisible());
}

} // namespace
} // namespace zenquil
