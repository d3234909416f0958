#pragma once

#include "App/KeyBindings.h"
#include "Views/Settings/ShortcutKeyStore.h"

#include <QObject>

namespace zenquil {

// The Shortcuts page's view of the key-binding store the menus and the key monitor follow.
class KeyBindingsShortcutStore final : public QObject, public ShortcutKeyStore {
    Q_OBJECT
public:
    explicit KeyBindingsShortcutStore(KeyBindings& keyBindings, QObject* parent = nullptr);

    QString storedKey(const QString& settingsKey) const override;
    void storeKey(const QString& settingsKey, const QString& value) override;
    // Exactly what the menus can take as a shortcut.
    bool isBindable(const QString& value) const override;

private:
    KeyBindings& keyBindings_;
};

} // namespace zenquil
