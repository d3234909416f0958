#pragma once

#include <QString>

class QWidget;

namespace zenquil {

class AppSettings;
class AppState;
class Pane;
struct PaneActionCallbacks;

// What a pane's context menu and its scrollback flow need of the pane view that carries them.
class PaneContextMenuHost {
public:
    virtual ~PaneContextMenuHost() = default;
    virtual Pane& pane() const = 0;
    virtual AppState& appState() const = 0;
    virtual AppSettings& appSettings() const = 0;
    virtual bool isFocused() const = 0;
    virtual bool canFocus() const = 0;
    virtual const PaneActionCallbacks& paneActions() const = 0;
    // Activates the pane (the view's activation steps) with a reason for its span.
    virtual void focusPane(const QString& reason) = 0;
    // The widget the menu's sheets and alerts open over (window-modal).
    virtual QWidget* sheetParent() = 0;
};

} // namespace zenquil
