#pragma once

#include <QString>

namespace zenquil {

// Where the Shortcuts page reads and writes the rebindable keys, by their settings key
// ("keyBinding.newTabKey" ...). The application hands in the store its menus follow.
class ShortcutKeyStore {
public:
    virtual ~ShortcutKeyStore() = default;
    // The stored character, or the key's default when nothing is stored.
    virtual QString storedKey(const QString& settingsKey) const = 0;
    virtual void storeKey(const QString& settingsKey, const QString& value) = 0;
    // Whether the character gives a keyboard shortcut at all.
    virtual bool isBindable(const QString& value) const = 0;
};

} // namespace zenquil
