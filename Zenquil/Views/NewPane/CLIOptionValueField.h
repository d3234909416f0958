#pragma once

#include "Models/CLIOptionConfig.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QToolButton;

namespace zenquil {

// Edits the value of one command-line option: nothing for a bare flag, a text field for a
// free value, a menu of presets with "Custom…" for one value, or a menu of preset toggles with
// "Add custom…" for several. It holds the caller's value and values as last handed in and
// reports each edit through valueEdited / valuesEdited; the caller stores it and may hand it
// back. Only the form in use reports: the other binding is never touched.
class CLIOptionValueField : public QWidget {
    Q_OBJECT

public:
    CLIOptionValueField(CLIOptionConfig option, QString value, QStringList values, bool enabled,
                        QWidget* parent = nullptr);

    const CLIOptionConfig& option() const { return option_; }
    const QString& value() const { return value_; }
    const QStringList& values() const { return values_; }
    bool isEditingCustom() const { return isEditingCustom_; }
    const QString& customDraft() const { return customDraft_; }

    // The caller's current state; redraws without reporting anything.
    void setState(const QString& value, const QStringList& values, bool enabled);

    // The several-choice label for these values.
    static QString multiSelectSummary(const QStringList& values);

    // ---- The user's edits, also driven by tests ----
    // Single choice: a preset picked (closes the custom field) or "Custom…" chosen.
    void choosePreset(const QString& preset);
    void chooseCustom();
    // Several choice: a preset switched on or off, "Add custom…" chosen, the draft added.
    void setPresetSelected(const QString& preset, bool selected);
    void addCustomDraft();

    // The menu as it stands (rebuilt on every redraw); null for the text forms.
    QMenu* menu() const { return menu_; }

signals:
    void valueEdited(const QString& value);
    void valuesEdited(const QStringList& values);

private:
    enum class Form { Nothing, Text, Single, Multiple };

    void refresh();
    void buildMenu();
    void updateMenu();

    const CLIOptionConfig option_;
    const Form form_;
    QString value_;
    QStringList values_;
    bool enabled_ = true;
    bool isEditingCustom_ = false;
    QString customDraft_;

    QLineEdit* textField_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QLineEdit* customField_ = nullptr;
    QList<QAction*> presetActions_;
};

} // namespace zenquil
