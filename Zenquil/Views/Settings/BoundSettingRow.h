#pragma once

#include "Platform/Settings/SettingsTable.h"
#include "Views/Settings/SettingRow.h"

#include <QList>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace zenquil {

class AppSettings;
class SegmentedPicker;

// A settings row bound to one plain setting through its table row: the control (a switch, a
// number, a text field or a choice, after the row's coding) shows the setting and stores the
// user's changes through the property. Whenever the setting changes while the row exists,
// whoever changed it, the row shows the new value; the settings writer writes the file at the
// end of the turn, and the row tells the outcome (saved). A failed write changes nothing on
// screen.
class BoundSettingRow : public SettingRow {
    Q_OBJECT
public:
    enum class ChoiceStyle { Segmented, PopUp };

    // One case of a choice, by raw value.
    struct Option {
        QString raw;
        QString label;
        // The row's description while this case is set; empty keeps the fixed description.
        QString description;
    };

    struct Presentation {
        QString title;
        QString description;
        std::optional<QString> defaultValue;
        // The control's object name, by which automation finds it.
        QString objectName;
        // The control's label, its accessible name; the title when empty. The row shows it
        // beside the control only with showsControlLabel.
        QString controlLabel;
        bool showsControlLabel = false;
        // Choice: labels and descriptions of the cases; a case left out shows its raw value.
        // The picker follows the table's case order.
        QList<Option> options;
        ChoiceStyle choiceStyle = ChoiceStyle::Segmented;
        // Segmented choice: each segment's object name is this prefix and the raw value.
        QString segmentObjectNamePrefix;
        // A fixed control width in pixels; 0 keeps the natural size.
        int controlWidth = 0;
        // Text: the field's placeholder and font.
        QString placeholder;
        bool monospaced = false;
    };

    BoundSettingRow(AppSettings& settings, SettingsTableRow row, Presentation presentation, QWidget* parent = nullptr);
    // The row of a table-driven property; null when the property is not in the table.
    static BoundSettingRow* forProperty(AppSettings& settings, const char* property, Presentation presentation,
                                        QWidget* parent = nullptr);

    const SettingsTableRow& tableRow() const { return row_; }
    // The control, by kind; null for the other kinds.
    QCheckBox* toggle() const { return toggle_; }
    QSpinBox* numberField() const { return number_; }
    QLineEdit* textField() const { return text_; }
    SegmentedPicker* segmentedPicker() const { return segmented_; }
    QComboBox* popUpPicker() const { return popUp_; }

signals:
    // After each write of the file that followed a change of the setting, with its outcome.
    void saved(bool ok);

private slots:
    void settingChanged();

private:
    const Option* option(const QString& raw) const;
    void refresh();
    void store(const QVariant& value);

    AppSettings& settings_;
    const SettingsTableRow row_;
    const Presentation presentation_;
    QCheckBox* toggle_ = nullptr;
    QSpinBox* number_ = nullptr;
    QLineEdit* text_ = nullptr;
    SegmentedPicker* segmented_ = nullptr;
    QComboBox* popUp_ = nullptr;
    bool changedSinceWrite_ = false;
};

} // namespace zenquil
