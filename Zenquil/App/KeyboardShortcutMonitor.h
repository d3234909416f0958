#pragma once

#include "App/KeyBindings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QWidget;

namespace zenquil {

class AppState;

// The main window's own keys, clicks and wheel, seen before any widget of the window:
// - Ctrl+Shift + the close-pane, close-tab or refresh-pane key (read from the key bindings at
//   every press), and Alt+1 … Alt+9 for the tabs, each triggering its callback once and
//   reaching neither the menu nor the terminal;
// - Shift-Return while the active pane's program has switched on the keyboard protocol: the
//   bytes ESC "[13;2u" go to that program;
// - a left click inside a terminal of the active tab makes its pane the active one (the click
//   still reaches the terminal);
// - the wheel over a full-screen program that asked for mouse reports becomes one wheel
//   report per event at the cell under the pointer.
// Events of other windows pass untouched. The main window creates one over a widget of its
// content and calls update() with its latest callbacks; the monitor watches the window that
// holds that widget, wherever it moves. GUI thread only.
class KeyboardShortcutMonitor : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onClosePane;
        std::function<void()> onCloseTab;
        // The zero-based index of a tab.
        std::function<void(int)> onSwitchTab;
        std::function<void()> onRefreshPane;
    };

    // Owned by `trackedView` unless given another parent.
    explicit KeyboardShortcutMonitor(QWidget* trackedView, KeyBindings& keyBindings = KeyBindings::shared(),
                                     QObject* parent = nullptr);
    ~KeyboardShortcutMonitor() override;

    // Takes the latest callbacks and workspace; the first call starts watching.
    void update(AppState* appState, Callbacks callbacks);

    // The window the monitor acts for: the one that holds the tracked view.
    QWidget* hostWindow() const;
    bool isWatching() const { return watching_; }

    // What the other platform would report as the characters of a Command key press under
    // our modifier mapping: "w" for Ctrl+Shift+W, "W" for Ctrl+Shift+Alt+W, "3" for Alt+3, an
    // empty string for Ctrl+Shift with a key that types nothing; none without Command.
    static std::optional<QString> commandCharacters(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isHostEvent(QObject* watched) const;
    std::function<void()> keyAction(const QKeyEvent& event) const;
    bool handleKey(QObject* watched, QKeyEvent* event);
    void handleMousePress(QWidget* receiver, QMouseEvent* event);
    bool handleWheel(QWidget* receiver, QWheelEvent* event);

    struct KeySignature {
        quint64 timestamp = 0;
        int key = 0;
        int modifiers = 0;
        bool operator==(const KeySignature&) const = default;
    };

    QPointer<QWidget> trackedView_;
    KeyBindings& keyBindings_;
    QPointer<AppState> appState_;
    Callbacks callbacks_;
    bool watching_ = false;
    // A key taken at its shortcut check: its press follows and is swallowed as well.
    std::optional<KeySignature> takenKey_;
};

} // namespace zenquil
