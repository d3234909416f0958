#pragma once

#include "Views/Settings/KeyBindingRow.h"

#include <QList>
#include <QWidget>

namespace zenquil {

class ShortcutKeyStore;

// The Shortcuts page: the seven rebindable keys of the main window, and the tab-switching keys
// that cannot be changed.
class KeyboardShortcutsContent : public QWidget {
    Q_OBJECT
public:
    // Shown before the key field: the menus' Linux modifiers.
    static constexpr const char* kPrimaryModifierText = "Ctrl+Shift+";
    static constexpr const char* kShellModifierText = "Ctrl+Shift+Alt+";
    static constexpr const char* kTabSwitchingText = "Alt+1 \u2013 Alt+9";

    // The rows in page order.
    static const QList<KeyBindingRow::Definition>& definitions();

    explicit KeyboardShortcutsContent(ShortcutKeyStore& store, QWidget* parent = nullptr);

    const QList<KeyBindingRow*>& rows() const { return rows_; }

private:
    QList<KeyBindingRow*> rows_;
};

} // namespace zenquil
