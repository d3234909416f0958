#pragma once

#include "Models/CustomStatusLineField.h"

#include <QDialog>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zenquil {

class CustomStatusLineHarnessPickerPopover;
class CustomStatusLineIconPickerPopover;
class LocalizedIntegerField;

// The window-modal sheet that defines one custom status-line field: label, icon, command,
// refresh interval, time-out and the tools it runs for. With no field given it adds a new
// one; with a saved field it edits that field under the same id, and offers "Run Now" while
// the form still equals the saved field. It writes nothing itself: the owner receives the
// finished field through onSave (while the sheet is still open), then the sheet closes.
class AddCustomStatusLineFieldSheet : public QDialog {
    Q_OBJECT
public:
    // Runs the saved field with this id now; the message to show, or none.
    using RunNowHandler = std::function<std::optional<QString>(const QString& fieldID)>;
    // Whether the owner can run this saved field now.
    using RunNowAvailability = std::function<bool(const CustomStatusLineField& field)>;
    using SaveHandler = std::function<void(const CustomStatusLineField& field)>;

    // Empty handlers count as not given. Open it with open().
    AddCustomStatusLineFieldSheet(std::optional<CustomStatusLineField> editingField, RunNowHandler onRunNow,
                                  RunNowAvailability isRunNowAvailable, SaveHandler onSave, QWidget* parent = nullptr);
    ~AddCustomStatusLineFieldSheet() override;

    bool isEditing() const { return editingField_.has_value(); }
    const std::optional<CustomStatusLineField>& editingField() const { return editingField_; }

    // A non-blank label and command (spaces and tabs trimmed) and an available icon.
    bool isValid() const;
    // Editing, both Run Now handlers given, the owner accepts the saved field, and the form
    // still describes exactly that field.
    bool canRunNow() const;
    QString harnessSelectionSummary() const { return harnessSelectionSummary(harnesses_); }
    // "All harnesses", one tool's name, or "<n> selected".
    static QString harnessSelectionSummary(const HarnessSet& harnesses);
    // The form as a field: the label trimmed of spaces and tabs, everything else as entered.
    CustomStatusLineField makeField(const QString& id) const;

    // Save/Add: does nothing while the form is invalid; otherwise hands the field to the
    // owner and closes. Every add gets a fresh id; an edit keeps the saved one.
    void submit();
    // Does nothing unless canRunNow(); shows the owner's answer.
    void runNow();
    const std::optional<QString>& runNowResult() const { return runNowResult_; }

    // The help under the command editor names the shell custom fields really run with.
    static QString commandHelpText();
    // "“<name>” is not an icon Zenquil can draw. Select a different icon."
    static QString unavailableSymbolText(const QString& symbol);

private:
    void setSymbol(const QString& symbol);
    void setHarnesses(const HarnessSet& harnesses);
    void setIconPickerPresented(bool presented);
    void setHarnessPickerPresented(bool presented);
    void refresh();

    std::optional<CustomStatusLineField> editingField_;
    RunNowHandler onRunNow_;
    RunNowAvailability isRunNowAvailable_;
    SaveHandler onSave_;

    // The form.
    QString label_;
    QString sfSymbol_ = QStringLiteral("terminal");
    QString command_;
    qint64 refreshIntervalSeconds_ = 15;
    qint64 timeoutSeconds_ = 10;
    HarnessSet harnesses_;
    std::optional<QString> runNowResult_;
    bool isIconPickerPresented_ = false;
    bool isHarnessPickerPresented_ = false;

    QLineEdit* labelField_ = nullptr;
    QPushButton* symbolButton_ = nullptr;
    QLabel* symbolImage_ = nullptr;
    QLabel* symbolText_ = nullptr;
    QLabel* symbolValidation_ = nullptr;
    QPushButton* harnessButton_ = nullptr;
    QLabel* harnessSummary_ = nullptr;
    QPlainTextEdit* commandField_ = nullptr;
    LocalizedIntegerField* refreshField_ = nullptr;
    LocalizedIntegerField* timeoutField_ = nullptr;
    QPushButton* runNowButton_ = nullptr;
    QFrame* runNowResultBox_ = nullptr;
    QLabel* runNowResultLabel_ = nullptr;
    QLabel* runNowHint_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    CustomStatusLineIconPickerPopover* iconPicker_ = nullptr;
    CustomStatusLineHarnessPickerPopover* harnessPicker_ = nullptr;
};

} // namespace zenquil
