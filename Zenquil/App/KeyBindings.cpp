/*
 * Ties each rebindable action to a settings key and a default through one table, and reads the
 * values from QSettings on every call instead of caching them. The snapshot of values last seen
 * serves only to detect changes: reload() compares a fresh reading with it and emits changed()
 * when they differ. Both setValue() and a move of focus between windows end in reload(), so the
 * signal has a single source.
 */
#include "App/KeyBindings.h"

#include <QGuiApplication>
#include <QSettings>
#include <QWindow>

namespace zenquil {

namespace {

struct Row {
    KeyBindings::Binding binding;
    const char* key;
    const char* defaultValue;
};

// The lookups, all() and readAll() walk this table, so a new Binding value needs a row here.
constexpr Row kRows[] = {
    {KeyBindings::Binding::NewTab, "keyBinding.newTabKey", "t"},
    {KeyBindings::Binding::NewPane, "keyBinding.newPaneKey", "p"},
    {KeyBindings::Binding::ClosePane, "keyBinding.closePaneKey", "w"},
    {KeyBindings::Binding::CloseTab, "keyBinding.closeTabKey", "k"},
    {KeyBindings::Binding::OpenShellHere, "keyBinding.openShellHereKey", "s"},
    {KeyBindings::Binding::RefreshPane, "keyBinding.refreshPaneKey", "r"},
    {KeyBindings::Binding::ViewPaneSettings, "keyBinding.viewPaneSettingsKey", "i"},
};

const Row& rowFor(KeyBindings::Binding binding)
{
    for (const Row& row : kRows) {
        if (row.binding == binding)
            return row;
    }
    // Getting here is undefined behaviour, so a Binding without a row must not be passed in.
    Q_UNREACHABLE();
}

} // namespace

const QList<KeyBindings::Binding>& KeyBindings::all()
{
    static const QList<Binding> bindings = [] {
        QList<Binding> list;
        for (const Row& row : kRows)
            list.append(row.binding);
        return list;
    }();
    return bindings;
}

QString KeyBindings::settingsKey(Binding binding) { return QString::fromLatin1(rowFor(binding).key); }

QString KeyBindings::defaultValue(Binding binding) { return QString::fromLatin1(rowFor(binding).defaultValue); }

KeyBindings& KeyBindings::shared()
{
    // Created on the first call, which must come after the organisation and application names are
    // set, because QSettings takes them when it is constructed.
    static KeyBindings* bindings = new KeyBindings(std::make_unique<QSettings>());
    return *bindings;
}

KeyBindings::KeyBindings(const QString& settingsFile, QObject* parent)
    : KeyBindings(std::make_unique<QSettings>(settingsFile, QSettings::NativeFormat), parent)
{
}

KeyBindings::KeyBindings(std::unique_ptr<QSettings> settings, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
{
    lastSeen_ = readAll();
    // A writer that goes around setValue (another settings object) is seen once the user
    // moves to another window, which a rebinding in the settings window always involves.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, &KeyBindings::reload);
}

KeyBindings::~KeyBindings() = default;

QString KeyBindings::value(Binding binding) const
{
    const QVariant stored = settings_->value(settingsKey(binding));
    if (!stored.isValid())
        return defaultValue(binding);
    return stored.toString();
}

void KeyBindings::setValue(Binding binding, const QString& value)
{
    settings_->setValue(settingsKey(binding), value);
    // Storing the value already in force is silent: "t" written to an unset NewTab equals its
    // default, so the snapshot doesn't change and no signal follows.
    reload();
}

void KeyBindings::reload()
{
    QHash<Binding, QString> current = readAll();
    if (current == lastSeen_)
        return;
    // Updated before the signal, so a slot that calls reload() again finds no difference and the
    // calls don't recurse.
    lastSeen_ = std::move(current);
    emit changed();
}

QHash<KeyBindings::Binding, QString> KeyBindings::readAll() const
{
    QHash<Binding, QString> values;
    for (const Row& row : kRows)
        values.insert(row.binding, value(row.binding));
    return values;
}

} // namespace zenquil
