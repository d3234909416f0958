/*
 * Filters the events of the whole application and acts on those meant for the window that holds
 * the tracked view. eventFilter() sorts them by type: handleKey() asks keyAction() what a key
 * should do and runs it, while clicks and wheel turns are mapped through window coordinates to the
 * terminal under the pointer. Returning true ends an event's delivery, false lets it go on.
 * Nothing is watched until the first update().
 */
#include "App/KeyboardShortcutMonitor.h"

#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zenquil {

namespace {

// What a program that enabled the keyboard protocol expects for Shift-Return.
constexpr char kShiftReturnSequence[] = "\x1b[13;2u";

// Leaves out flags such as the keypad one, so Alt+3 on the keypad still passes the exact
// comparisons below.
constexpr Qt::KeyboardModifiers kModifierMask =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// A wheel movement in lines (or in pixels where the device reports them), positive upward.
double verticalDelta(const QWheelEvent& event)
{
    if (event.pixelDelta().y() != 0)
        return event.pixelDelta().y();
    // A usual wheel notch is 120 units and counts as 1.0; a finer step of 30 gives 0.25.
    return event.angleDelta().y() / 120.0;
}

} // namespace

KeyboardShortcutMonitor::KeyboardShortcutMonitor(QWidget* trackedView, KeyBindings& keyBindings, QObject* parent)
    : QObject(parent ? parent : trackedView)
    , trackedView_(trackedView)
    , keyBindings_(keyBindings)
{
}

KeyboardShortcutMonitor::~KeyboardShortcutMonitor()
{
    if (watching_)
        qApp->removeEventFilter(this);
}

void KeyboardShortcutMonitor::update(AppState* appState, Callbacks callbacks)
{
    appState_ = appState;
    callbacks_ = std::move(callbacks);
    // Installing the filter again would move it ahead of filters added since, so later calls only
    // replace the workspace and callbacks.
    if (watching_)
        return;
    watching_ = true;
    qApp->installEventFilter(this);
}

QWidget* KeyboardShortcutMonitor::hostWindow() const { return trackedView_ ? trackedView_->window() : nullptr; }

bool KeyboardShortcutMonitor::isHostEvent(QObject* watched) const
{
    // Widgets only: a window's own copy of an input event reaches its widget next.
    if (!watched || !watched->isWidgetType())
        return false;
    const QWidget* host = hostWindow();
    // A dialog or popup is its own window(), so its events fail this test even when the main
    // window is its parent.
    return host && static_cast<QWidget*>(watched)->window() == host;
}

std::optional<QString> KeyboardShortcutMonitor::commandCharacters(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & kModifierMask;
    const int key = event.key();
    if (modifiers == Qt::AltModifier) {
        // Command with a digit.
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return QString(QChar(key));
        return std::nullopt;
    }
    bool shifted = false;
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        shifted = false;
    else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))
        shifted = true;
    else
        return std::nullopt;
    // Under Ctrl the event's text is a control character; the key code names the key, in
    // upper case for a letter of any script.
    if (key <= Qt::Key_Space || key > 0xffff)
        return QString();
    // Qt codes printable keys by their Unicode value, so what passed the range check fits one
    // QChar. Keys such as Escape or F5 have codes from 0x01000000 up and have already returned.
    const QChar character(key);
    if (character.isLetter())
        return QString(shifted ? character.toUpper() : character.toLower());
    if (character.isPrint())
        return QString(character);
    return QString();
}

// Returns the action without running it, so that handleKey() can record the key as taken first. An
// empty function means the key is not ours and goes on its normal way.
std::function<void()> KeyboardShortcutMonitor::keyAction(const QKeyEvent& event) const
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & kModifierMask;
    if (event.key() == Qt::Key_Return && modifiers == Qt::ShiftModifier && appState_) {
        if (const std::shared_ptr<Pane> pane = appState_->activePane()) {
            if (TerminalController* controller = pane->terminalController().get()) {
                TerminalSession* session = controller->session();
                // With no flags set, Shift-Return falls through to commandCharacters(), which
                // gives none for Shift alone, so the terminal receives the key as usual.
                if (session && session->keyboardFlags() != 0) {
                    // The size less one drops the literal's closing zero byte, so seven bytes are
                    // sent.
                    return [session = QPointer<TerminalSession>(session)] {
                        if (session)
                            session->sendInput(QByteArrayView(kShiftReturnSequence, sizeof(kShiftReturnSequence) - 1));
                    };
                }
            }
        }
    }

    const std::optional<QString> characters = commandCharacters(event);
    if (!characters)
        return {};
    // The callback is copied, so it may lead to update() replacing callbacks_ while it runs. A
    // matching key with no callback set still yields an action, and is therefore swallowed.
    const auto call = [](const std::function<void()>& callback) {
        return [callback] {
            if (callback)
                callback();
        };
    };
    // Without this test, a binding stored as empty would match any key that types nothing, such as
    // Ctrl+Shift+F5. If two commands share a key, the first comparison wins.
    if (!characters->isEmpty()) {
        using B = KeyBindings::Binding;
        if (*characters == keyBindings_.value(B::ClosePane))
            return call(callbacks_.onClosePane);
        if (*characters == keyBindings_.value(B::CloseTab))
            return call(callbacks_.onCloseTab);
        if (*characters == keyBindings_.value(B::RefreshPane))
            return call(callbacks_.onRefreshPane);
    }
    // Reached only when no binding matched, so a digit bound above doesn't switch tabs. Otherwise
    // Alt+3 gives "3" and tab index 2, while Alt+0 gives 0 and is left alone.
    bool isNumber = false;
    const int number = characters->toInt(&isNumber);
    if (isNumber && number >= 1 && number <= 9) {
        return [callback = callbacks_.onSwitchTab, index = number - 1] {
            if (callback)
                callback(index);
        };
    }
    return {};
}

bool KeyboardShortcutMonitor::handleKey(QObject* watched, QKeyEvent* event)
{
    // Identifies one press across its deliveries. For Ctrl+Shift+W the shortcut check runs the
    // action and stores this value; the key press that follows carries the same one, so it clears
    // the record and is swallowed.
    const KeySignature signature{event->timestamp(), event->key(), int(event->modifiers())};
    if (event->type() == QEvent::KeyRelease) {
        // Compared by key alone, since a release has a later timestamp and its modifiers may
        // already be up.
        if (takenKey_ && takenKey_->key == signature.key)
            takenKey_.reset();
        return false;
    }
    if (takenKey_ == signature) {
        // The same key checked again, or its press: taken already, acted on once.
        if (event->type() == QEvent::KeyPress)
            takenKey_.reset();
        event->accept();
        return true;
    }
    // Tested after the taken key, so the press is still swallowed if the action has moved the
    // focus to another window.
    if (!isHostEvent(watched))
        return false;
    const std::function<void()> action = keyAction(*event);
    if (!action)
        return false;
    // Taken at the shortcut check, a key never reaches the menu; its press, which Qt sends
    // next because we claimed the key, is swallowed without acting twice.
    if (event->type() == QEvent::ShortcutOverride)
        takenKey_ = signature;
    event->accept();
    // Runs last because an action can set off further events, which must find takenKey_ already
    // stored.
    action();
    return true;
}

void KeyboardShortcutMonitor::handleMousePress(QWidget* receiver, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !appState_)
        return;
    const std::shared_ptr<Tab> tab = appState_->activeTab();
    QWidget* host = hostWindow();
    if (!tab || !host)
        return;
    // The receiver can be any widget of the window, so window coordinates serve as the common
    // ground for testing each terminal.
    const QPointF inWindow = receiver->mapTo(host, event->position());
    for (const std::shared_ptr<Pane>& pane : tab->panes()) {
        const TerminalController* controller = pane->terminalController().get();
        if (!controller)
            continue;
        TerminalWidget* view = TerminalWidgetRegistry::shared().existingWidget(controller);
        // Only a terminal showing in this window can have been hit.
        if (!view || !view->isVisible() || view->window() != host)
            continue;
        if (view->rect().contains(view->mapFrom(host, inWindow).toPoint())) {
            // Also for the pane already active: its notifications and banners go, and the
            // session file is written.
            appState_->setActivePane(pane->id());
            return;
        }
    }
}

bool KeyboardShortcutMonitor::handleWheel(QWidget* receiver, QWheelEvent* event)
{
    const double delta = verticalDelta(*event);
    // Small steps are passed on and not added up: 30 units give 0.25 and are left alone, 60 give
    // 0.5 and count.
    if (std::abs(delta) < 0.5)
        return false;
    // Not null here, because eventFilter() calls this only after isHostEvent() has found the
    // window.
    QWidget* host = hostWindow();
    const QPointF inWindow = receiver->mapTo(host, event->position());
    QWidget* hit = host->childAt(inWindow.toPoint());
    TerminalWidget* terminal = nullptr;
    // childAt() returns the innermost child, which may lie inside a terminal, so the search climbs
    // through the parents. With no child there, the loop doesn't run.
    for (QWidget* view = hit; view && !terminal; view = view->parentWidget())
        terminal = qobject_cast<TerminalWidget*>(view);
    if (!terminal || !terminal->controller())
        return false;
    TerminalSession* session = terminal->controller()->session();
    // In all other cases the wheel event goes on to the widget itself.
    if (!session || !session->isAltScreen() || session->mouseMode() == TerminalEmulator::MouseMode::None)
        return false;
    const QPointF local = terminal->mapFrom(host, inWindow);
    const double width = terminal->width();
    const double height = terminal->height();
    if (width <= 0 || height <= 0)
        return false;
    const int columns = session->columns();
    const int rows = session->rows();
    // In a terminal 800 wide with 80 columns, x = 415 gives 41.5 and so column 41. The clamp turns
    // x = 800, which would give 80, into the last column, 79.
    const int column = std::clamp(int(local.x() / width * columns), 0, columns - 1);
    const int row = std::clamp(int(local.y() / height * rows), 0, rows - 1);
    session->sendWheel(row, column, delta > 0, TerminalWidget::modifiersFor(event->modifiers()));
    event->accept();
    return true;
}

bool KeyboardShortcutMonitor::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Passed on without a window check, because handleKey() must see releases and repeated
        // deliveries for other receivers too in order to clear takenKey_.
        return handleKey(watched, static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
        // Qt hands an unaccepted click on to the parents as new, non-spontaneous events:
        // the first delivery is the click.
        if (event->spontaneous() && isHostEvent(watched))
            handleMousePress(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::Wheel:
        if (event->spontaneous() && isHostEvent(watched))
            return handleWheel(static_cast<QWidget*>(watched), static_cast<QWheelEvent*>(event));
        return false;
    default:
        return false;
    }
}

} // namespace zenquil
