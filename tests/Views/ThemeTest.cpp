/*
 * Checks the theme's colours, palette, fonts and window chrome against live widgets, then renders
 * unchecked controls and measures how far they stand out from their ground. The chrome tests apply
 * a configuration to a window and read back its flags, its palette and the chrome recorded for it.
 * Two tests apply the theme to the shared qApp and don't restore it, so its style, palette and
 * font stay in force for tests that run later in the same process. A QApplication must exist
 * before any widget is made.
 */
#include "Views/Fonts.h"
#include "Views/IndicatorContrast.h"
#include "Views/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Runs what the widgets queued.
void settleTheme()
{
    // Handling one event can post another, so a few passes let such follow-up work run. The fixed
    // count keeps the wait bounded.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Serves both as the mask that picks the title bar buttons out of a window's flags and as the
// expected value when all three are on.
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
    // With the grounds held below 0.2, a label above 0.9 leaves a wide gap in lightness.
    // lightnessF() ignores alpha, so a translucent label would still pass.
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
    // Disabled text is told apart by lower opacity, so the comparison is on alpha and not on
    // lightness.
    EXPECT_GT(p.color(QPalette::Active, QPalette::Text).alphaF(), p.color(QPalette::Disabled, QPalette::Text).alphaF());
}

TEST(Theme, ApplicationThemeIsFusionWithTheDarkPaletteAndPixelSizedText)
{
    Theme::applyApplicationTheme(*qApp);
    // The cast gives null for a style that isn't a proxy, and the ASSERT ends the test before
    // baseStyle() is called through it.
    auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), Theme::accent());
    // A pixel size: a point size would grow with the screen's dpi.
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    // pixelSize() returns -1 for a font sized in points, so these checks prove the unit as well as
    // the number.
    EXPECT_EQ(Fonts::font(TextStyle::Caption).pixelSize(), 10);
    EXPECT_EQ(Fonts::font(TextStyle::Headline).weight(), QFont::Bold);
    EXPECT_EQ(Fonts::monospaced(12).pixelSize(), 12);
}

TEST(Theme, ChromeSetsTheBackgroundAndTheEnabledButtons)
{
    // Starting flags differ on purpose: the settings chrome has to take buttons away, while the
    // main chrome has to add them to a window that starts with none.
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
        // For a plain Qt::Window, Qt fills in the default title bar buttons itself.
        // Qt::CustomizeWindowHint turns that off, leaving just the hints named in the case.
        QWidget window(nullptr, c.initial);
        Theme::configure(&window, c.chrome);
        // Masking drops the window type and title hints, which may differ between cases without
        // mattering here.
        EXPECT_EQ(window.windowFlags() & kButtonHints, c.expectedButtons) << c.what;
        EXPECT_EQ(window.palette().color(QPalette::Window), Theme::chrome()) << c.what;
        EXPECT_EQ(window.palette().color(QPalette::Highlight), Theme::accent()) << c.what;
        EXPECT_EQ(Theme::appliedChrome(&window), c.chrome) << c.what;
    }
}

TEST(Theme, ALaterChromeReplacesTheEarlierAndKeepsTheWindowShown)
{
    QWidget window;
    // Shown before the first configure, so both later changes of flags act on a visible window.
    window.show();
    Theme::configure(&window, Theme::mainWindowChrome());
    // The result can be empty, so this stops the test before the dereference below.
    ASSERT_TRUE(Theme::appliedChrome(&window));
    EXPECT_TRUE(Theme::appliedChrome(&window)->fullSizeContentView);
    Theme::configure(&window, Theme::settingsWindowChrome());
    // New window flags hide a window; the chrome must not.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Goes back the other way: the minimise button that settings removed must return, and the
    // full-size content view set by the main chrome must not linger.
    Theme::configure(&window, Theme::dashboardWindowChrome());
    EXPECT_FALSE(Theme::appliedChrome(&window)->fullSizeContentView);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
}

// Pins the chrome once, then alters the palette and the flags from outside in turn. The pinned
// values must return with no further call to Theme, once the queued events have run.
TEST(Theme, APinnedChromeComesBackAfterItWasChanged)
{
    QWidget window;
    Theme::pinWindowChrome(&window, Theme::settingsWindowChrome());
    QPalette light = window.palette();
    light.setColor(QPalette::Window, Qt::white);
    window.setPalette(light);
    settleTheme();
    EXPECT_EQ(window.palette().color(QPalette::Window), Theme::chrome());

    // setWindowFlags() hides the window, so show() has to follow it. After settling, the extra
    // button must be gone and the window still visible.
    window.setWindowFlags(window.windowFlags() | Qt::WindowMinimizeButtonHint);
    window.show();
    settleTheme();
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.isVisible());
}

// An unchecked box must stand out from what it is drawn on: Fusion outlines it a shade
// darker than the window, which left it a dark square on the dark windows. Each control
// is drawn alone (no text), so its most contrasting pixel is its outline.
TEST(Theme, EveryUncheckedBoxIsOutlinedClearlyOnEveryGround)
{
    Theme::applyApplicationTheme(*qApp);
    // Taken from the style, because QApplication::palette() now holds the theme's colours.
    QPalette light = QApplication::style()->standardPalette();
    struct Control {
        const char* name;
        // The parent passed in owns the new widget, so nothing has to delete it.
        std::function<QWidget*(QWidget* parent)> make;
    };
    const std::vector<Control> controls{
        {"check box", [](QWidget* parent) { return new QCheckBox(parent); }},
        {"radio button", [](QWidget* parent) { return new QRadioButton(parent); }},
        {"list item",
         [](QWidget* parent) {
             auto* list = new QListWidget(parent);
             // A frame line would count as contrast and could hide a faint check box.
             list->setFrameShape(QFrame::NoFrame);
             list->setFixedSize(60, 30);
             auto* item = new QListWidgetItem(list);
             item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
             // An item draws a check box only once it has a check state, so Unchecked must be set
             // explicitly.
             item->setCheckState(Qt::Unchecked);
             return list;
         }},
    };
    // The palette supplies the colours a control may draw with; color is what gets painted behind
    // it and what contrast is measured against.
    struct Ground {
        const char* name;
        QPalette palette;
        QColor color;
    };
    const std::vector<Ground> grounds{
        {"window", Theme::palette(), Theme::windowBackground()},
        {"card", Theme::palette(), Theme::card()},
        {"alternate row", Theme::palette(), Theme::altRow()},
        {"chrome", Theme::palette(), Theme::chrome()},
        {"light window", light, light.color(QPalette::Window)},
    };
    for (const Control& control : controls) {
        for (const Ground& ground : grounds) {
            for (const bool enabled : {true, false}) {
                // Names the failing combination, such as "check box on card, disabled".
                SCOPED_TRACE(std::string(control.name) + " on " + ground.name + (enabled ? "" : ", disabled"));
                QWidget frame;
                QPalette palette = ground.palette;
                // The filled background must match ground.color exactly, or the background itself
                // would register as contrast.
                palette.setColor(QPalette::Window, ground.color);
                // A list draws on its own base: the ground of its box.
                palette.setColor(QPalette::Base, ground.color);
                frame.setPalette(palette);
                frame.setAutoFillBackground(true);
                auto* row = new QHBoxLayout(&frame);
                row->setContentsMargins(8, 8, 8, 8);
                QWidget* widget = control.make(&frame);
                row->addWidget(widget);
                // Disabling the parent disables the control inside it, so one call covers all
                // three kinds.
                frame.setEnabled(enabled);
                frame.adjustSize();
                // grab() renders the widget without showing it. The whole image is then searched,
                // margins included, which works because they are plain ground colour.
                const QImage image = frame.grab().toImage();
                // Disabled controls are dimmed on purpose; they must still show.
                EXPECT_GE(testing::strongestContrast(image, image.rect(), ground.color), enabled ? 3.0 : 1.5);
            }
        }
    }
}

} // namespace
} // namespace zenquil
