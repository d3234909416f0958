#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QSettings;

namespace zenquil {

// The rebindable shortcut keys, each a one-character string in the application's settings
// ("keyBinding.newTabKey" ...). Readers always see the stored value; `changed` tells the menu
// to rebuild its shortcuts. GUI thread only.
class KeyBindings : public QObject {
    Q_OBJECT
public:
    enum class Binding { NewTab, NewPane, ClosePane, CloseTab, OpenShellHere, RefreshPane, ViewPaneSettings };

    static const QList<Binding>& all();
    // "keyBinding.newTabKey" ...
    static QString settingsKey(Binding binding);
    // "t", "p", "w", "k", "s", "r", "i".
    static QString defaultValue(Binding binding);

    // Over the application's own settings (QSettings with the organisation and application name).
    static KeyBindings& shared();
    // Over a settings file of its own.
    explicit KeyBindings(const QString& settingsFile, QObject* parent = nullptr);
    ~KeyBindings() override;

    // The stored string, or the default when nothing is stored. An empty stored string stays
    // empty: it binds nothing.
    QString value(Binding binding) const;
    // Stores the string as given and announces the change.
    void setValue(Binding binding, const QString& value);
    // Looks again at the stored values (another writer may have changed them) and announces
    // it when any differs from the last one seen.
    void reload();

signals:
    void changed();

private:
    explicit KeyBindings(std::unique_ptr<QSettings> settings, QObject* parent = nullptr);
    QHash<Binding, QString> readAll() const;

    std::unique_ptr<QSettings> settings_;
    QHash<Binding, QString> lastSeen_;
};

} // namespace zenquil
