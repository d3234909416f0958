#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace zenquil {

class ShortcutKeyStore;

// One rebindable shortcut: its name, the fixed modifiers and a one-character key field. The
// field holds at most one lower-case character; the key is stored only when the field loses
// focus, and an empty or refused field shows the stored key again.
class KeyBindingRow : public QWidget {
    Q_OBJECT
public:
    struct Definition {
        QString id;          // "new-tab" ...
        QString settingsKey; // "keyBinding.newTabKey" ...
        QString label;
        QString description;
        QString modifier; // shown before the field
    };

    // The terminal keeps Ctrl+Shift+C and Ctrl+Shift+V for copy and paste.
    static bool isReservedKey(const QString& value);
    // The first character of the text (one user-perceived character), lower-cased; empty for
    // an empty text.
    static QString normalizedDraft(const QString& text);

    KeyBindingRow(Definition definition, ShortcutKeyStore& store, QWidget* parent = nullptr);

    const Definition& definition() const { return definition_; }
    QLineEdit* keyField() const { return field_; }
    QString draft() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void normalizeDraft();
    void commit();

    Definition definition_;
    ShortcutKeyStore& store_;
    QLineEdit* field_ = nullptr;
};

} // namespace zenquil
