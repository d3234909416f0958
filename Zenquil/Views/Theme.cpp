/*
 * Supplies the application's fixed dark colours and applies window chrome, meaning a palette, a
 * stored configuration and title-bar button flags. Theme::configure does the work once.
 * Theme::pinWindowChrome attaches an event filter to the window that calls configure again after a
 * show or a palette change. The palette built here is the base both for the whole application and
 * for each configured window.
 */
#include "Views/Theme.h"

#include "Views/Fonts.h"
#include "Views/ThemeStyle.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace zenquil {

namespace {

// The dynamic property under which configure leaves the configuration on the window and
// appliedChrome finds it again.
constexpr char kChromeProperty[] = "zenquil.windowChrome";

QColor grey(double value, double alpha = 1.0) { return QColor::fromRgbF(value, value, value, alpha); }
QColor white(double alpha) { return QColor::fromRgbF(1.0, 1.0, 1.0, alpha); }

Qt::WindowType hintFor(WindowChromeButton button)
{
    switch (button) {
    case WindowChromeButton::Close: return Qt::WindowCloseButtonHint;
    case WindowChromeButton::Minimize: return Qt::WindowMinimizeButtonHint;
    case WindowChromeButton::Zoom: return Qt::WindowMaximizeButtonHint;
    }
    return Qt::WindowCloseButtonHint;
}

// The presets share the chrome background and the dark appearance; they differ only in these
// arguments.
WindowChromeConfiguration preset(WindowTitleVisibility title, bool transparent, bool fullSize,
                                 QSet<WindowChromeButton> disabled)
{
    return WindowChromeConfiguration{Theme::chrome(), QStringLiteral("dark"), title, transparent, fullSize,
                                     std::move(disabled)};
}

// Puts a window's chrome back whenever it is shown or its palette changes.
class WindowChromePin : public QObject {
    Q_OBJECT
public:
    // The window owns the pin, so the filter goes with it, and pinWindowChrome can find it among
    // the window's direct children.
    WindowChromePin(QWidget* window, WindowChromeConfiguration configuration)
        : QObject(window)
        , configuration_(std::move(configuration))
    {
        window->installEventFilter(this);
    }

    void setConfiguration(const WindowChromeConfiguration& configuration) { configuration_ = configuration; }
    void apply(QWidget* window)
    {
        // Theme::configure sets the palette and may show the window again, and both can send
        // events straight back into eventFilter. While this flag is set they queue nothing;
        // otherwise one application could cause the next without end.
        if (applying_)
            return;
        applying_ = true;
        Theme::configure(window, configuration_);
        applying_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        // One queued call serves a burst of events: a Show followed by a PaletteChange before the
        // event loop turns leads to a single application.
        if (!applying_ && !pending_ && (type == QEvent::Show || type == QEvent::PaletteChange)) {
            // On the next turn: new window flags in the middle of showing would hide the window again.
            pending_ = true;
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            QMetaObject::invokeMethod(
                this,
                [this, window] {
                    // Cleared before applying, so a later event can queue again; events sent
                    // during the application itself are held off by applying_.
                    pending_ = false;
                    if (window)
                        apply(window);
                },
                Qt::QueuedConnection);
        }
        // The event is only observed and goes on to the window as usual.
        return false;
    }

private:
    WindowChromeConfiguration configuration_;
    bool applying_ = false;
    bool pending_ = false;
};

} // namespace

const QList<WindowChromeButton>& allWindowChromeButtons()
{
    static const QList<WindowChromeButton> all = {WindowChromeButton::Close, WindowChromeButton::Minimize,
                                                  WindowChromeButton::Zoom};
    return all;
}

QColor Theme::accent() { return QColor::fromRgbF(0.0, 0.353, 0.82); }
// Channels run from 0 to 1: 0.106 is about 27 of 255, and the content grey of 0.118 about 30, so
// the two differ by only some three steps.
QColor Theme::chrome() { return grey(0.106); }
QColor Theme::content() { return grey(0.118); }
QColor Theme::sidebar() { return grey(0.106); }
QColor Theme::card() { return grey(0.125); }
QColor Theme::altRow() { return grey(0.149); }
QColor Theme::selectedBlue() { return QColor::fromRgbF(0.141, 0.341, 0.788); }
QColor Theme::overlayMaterial() { return grey(0.059, 0.9); }

QColor Theme::systemBlue() { return QColor(0x0A, 0x84, 0xFF); }
QColor Theme::systemTeal() { return QColor(0x40, 0xC8, 0xE0); }
QColor Theme::systemOrange() { return QColor(0xFF, 0x9F, 0x0A); }
QColor Theme::systemRed() { return QColor(0xFF, 0x45, 0x3A); }
QColor Theme::systemGreen() { return QColor(0x32, 0xD7, 0x4B); }
QColor Theme::systemYellow() { return QColor(0xFF, 0xD6, 0x0A); }
QColor Theme::systemPurple() { return QColor(0xBF, 0x5A, 0xF2); }
QColor Theme::systemGray() { return QColor(0x98, 0x98, 0x9D); }

// Labels are translucent, so what is seen depends on the ground. Over the content grey of 0.118,
// the primary label shows as 0.85 + 0.15 × 0.118, about 0.87, and the tertiary one as about 0.34.
QColor Theme::primaryLabel() { return white(0.85); }
QColor Theme::secondaryLabel() { return white(0.55); }
QColor Theme::tertiaryLabel() { return white(0.25); }
QColor Theme::quaternaryLabel() { return white(0.10); }

const WindowChromeConfiguration& Theme::mainWindowChrome()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const WindowChromeConfiguration c = preset(WindowTitleVisibility::Hidden, true, true, {});
    return c;
}

const WindowChromeConfiguration& Theme::settingsWindowChrome()
{
    static const WindowChromeConfiguration c =
        preset(WindowTitleVisibility::Visible, false, false, {WindowChromeButton::Minimize, WindowChromeButton::Zoom});
    return c;
}

const WindowChromeConfiguration& Theme::dashboardWindowChrome()
{
    static const WindowChromeConfiguration c = preset(WindowTitleVisibility::Hidden, false, false, {});
    return c;
}

void Theme::configure(QWidget* window, const WindowChromeConfiguration& configuration)
{
    if (!window)
        return;
    // Starts from the full theme palette, not the window's current one, so colours set earlier on
    // the window itself are replaced.
    QPalette p = palette();
    p.setColor(QPalette::Window, configuration.backgroundColor);
    window->setPalette(p);
    window->setAutoFillBackground(true);
    // Only the background and the disabled buttons are acted on in this function; the whole
    // configuration is stored for appliedChrome to return.
    window->setProperty(kChromeProperty, QVariant::fromValue(configuration));

    const Qt::WindowFlags before = window->windowFlags();
    Qt::WindowFlags flags = before;
    // Window managers honour button hints only on a customised title bar.
    if (!configuration.disabledButtons.isEmpty())
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // Each button's hint is either set or cleared, whatever it was before. With the settings
    // chrome, Close gets its hint while Minimize and Zoom lose theirs.
    for (WindowChromeButton button : allWindowChromeButtons()) {
        if (configuration.disabledButtons.contains(button))
            flags &= ~hintFor(button);
        else
            flags |= hintFor(button);
    }
    // Unchanged flags are left alone, so a repeated application by the pin does not hide and show
    // the window each time.
    if (flags != before) {
        // New flags hide a shown window.
        const bool wasVisible = window->isVisible();
        window->setWindowFlags(flags);
        if (wasVisible)
            window->show();
    }
}

std::optional<WindowChromeConfiguration> Theme::appliedChrome(const QWidget* window)
{
    if (!window)
        return std::nullopt;
    const QVariant value = window->property(kChromeProperty);
    // A window never configured has no such property; the invalid variant does not convert, and
    // the result is empty.
    if (!value.canConvert<WindowChromeConfiguration>())
        return std::nullopt;
    return value.value<WindowChromeConfiguration>();
}

void Theme::pinWindowChrome(QWidget* window, const WindowChromeConfiguration& configuration)
{
    if (!window)
        return;
    // A window keeps a single pin: a later call swaps its configuration, since two filters with
    // different ones would keep undoing each other. Searching direct children only avoids picking
    // up the pin of a nested window.
    WindowChromePin* pin = window->findChild<WindowChromePin*>(QString(), Qt::FindDirectChildrenOnly);
    if (pin)
        pin->setConfiguration(configuration);
    else
        pin = new WindowChromePin(window, configuration);
    pin->apply(window);
}

void Theme::setForeground(QWidget* widget, const QColor& color, std::initializer_list<QPalette::ColorRole> roles)
{
    // Works on a copy so the other roles stay as they are. No colour group is named, so the colour
    // also applies to the disabled state. The widget must not be null.
    QPalette p = widget->palette();
    for (QPalette::ColorRole role : roles)
        p.setColor(role, color);
    widget->setPalette(p);
}

QPalette Theme::palette()
{
    QPalette p;
    p.setColor(QPalette::Window, windowBackground());
    p.setColor(QPalette::WindowText, primaryLabel());
    p.setColor(QPalette::Base, controlBackground());
    p.setColor(QPalette::AlternateBase, altRow());
    p.setColor(QPalette::ToolTipBase, card());
    p.setColor(QPalette::ToolTipText, primaryLabel());
    p.setColor(QPalette::PlaceholderText, tertiaryLabel());
    p.setColor(QPalette::Text, primaryLabel());
    p.setColor(QPalette::Button, card());
    p.setColor(QPalette::ButtonText, primaryLabel());
    p.setColor(QPalette::BrightText, systemRed());
    p.setColor(QPalette::Light, grey(0.22));
    p.setColor(QPalette::Midlight, grey(0.18));
    p.setColor(QPalette::Mid, grey(0.09));
    p.setColor(QPalette::Dark, grey(0.06));
    p.setColor(QPalette::Shadow, grey(0.0));
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, white(1.0));
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::LinkVisited, accent());
    // Has to follow the assignments above: those write every colour group and would overwrite the
    // dimmed disabled colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, tertiaryLabel());
    p.setColor(QPalette::Disabled, QPalette::Highlight, grey(0.3));
    return p;
}

void Theme::applyApplicationTheme(QApplication& application)
{
    // The application takes ownership of the style.
    application.setStyle(new ThemeStyle);
    application.setPalette(palette());
    application.setFont(Fonts::font(TextStyle::Body));
}

} // namespace zenquil

#include "Theme.moc"
