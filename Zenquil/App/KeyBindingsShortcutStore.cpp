/*
 * Translates the settings keys used by the page into Binding values and passes reads and writes on
 * to KeyBindings. A change stored here therefore raises the same changed() signal as any other
 * call to setValue(). An unknown key reads as an empty string and is ignored when written.
 */
#include "App/KeyBindingsShortcutStore.h"

#include "App/MenuCommands.h"

#include <optional>

namespace zenquil {

namespace {

std::optional<KeyBindings::Binding> bindingFor(const QString& settingsKey)
{
    for (KeyBindings::Binding binding : KeyBindings::all()) {
        if (KeyBindings::settingsKey(binding) == settingsKey)
            return binding;
    }
    return std::nullopt;
}

} // namespace

KeyBindingsShortcutStore::KeyBindingsShortcutStore(KeyBindings& keyBindings, QObject* parent)
    : QObject(parent)
    , keyBindings_(keyBindings)
{
}

QString KeyBindingsShortcutStore::storedKey(const QString& settingsKey) const
{
    const std::optional<KeyBindings::Binding> binding = bindingFor(settingsKey);
    // A known binding stored as empty gives the same result as an unknown key.
    return binding ? keyBindings_.value(*binding) : QString();
}

void KeyBindingsShortcutStore::storeKey(const QString& settingsKey, const QString& value)
{
    if (const std::optional<KeyBindings::Binding> binding = bindingFor(settingsKey))
        keyBindings_.setValue(*binding, value);
}

bool KeyBindingsShortcutStore::isBindable(const QString& value) const
{
    return !MenuCommands::shortcutFor(value, false).isEmpty();
}

} // namespace zenquil
