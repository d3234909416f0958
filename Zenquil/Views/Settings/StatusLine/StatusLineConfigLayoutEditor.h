#pragma once

#include "Models/CustomStatusLineField.h"
#include "Models/Harness.h"
#include "Models/StatusLineConfig.h"
#include "Views/Settings/StatusLine/AddCustomStatusLineFieldSheet.h"
#include "Views/Settings/StatusLine/StatusLineEditorPhases.h"
#include "Views/Settings/StatusLine/ValueBinding.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QVBoxLayout;

namespace zenquil {

// Edits one status-line layout the caller owns, as a run of form sections for the caller's
// form: the display options, one section per row, "Add Row" and the custom fields. Every
// change reads the layout through the binding, writes the whole layout back and then calls
// onPersist once; where (or whether) it is saved is the caller's business. Nothing is kept
// between changes: the sections are drawn from the binding at every refresh(), so a caller
// whose layout changes elsewhere calls refresh() to show it.
//
// Rows are addressed by their id when clicked, never by where they were drawn: a click for
// a row that is gone, or a move past either end, does nothing.
class StatusLineConfigLayoutEditor : public QWidget {
    Q_OBJECT
public:
    using RunNowHandler = AddCustomStatusLineFieldSheet::RunNowHandler;
    using RunNowAvailability = AddCustomStatusLineFieldSheet::RunNowAvailability;

    // Which custom field the sheet is open for: a saved field to edit, or a new one.
    struct CustomFieldSheetTarget {
        std::optional<CustomStatusLineField> editingField; // none: a new field

        static CustomFieldSheetTarget edit(const CustomStatusLineField& field) { return {field}; }
        static CustomFieldSheetTarget makeNew() { return {}; }
        bool isNew() const { return !editingField.has_value(); }
        // The field's id, or "new".
        QString identity() const { return editingField ? editingField->id : QStringLiteral("new"); }
    };

    // filterCLI: when set, the "Add Item" menus offer only items that tool supports.
    // onRunNow and isRunNowAvailable go to the custom field sheet unchanged; give both or
    // neither (without them the sheet offers no Run Now). The editor never calls them.
    StatusLineConfigLayoutEditor(ValueBinding<StatusLineConfig> config, std::optional<Harness> filterCLI,
                                 StatusLineEditorPhases phases, std::function<void()> onPersist,
                                 RunNowHandler onRunNow = {}, RunNowAvailability isRunNowAvailable = {},
                                 QWidget* parent = nullptr);
    ~StatusLineConfigLayoutEditor() override;

    // Draws the sections again from the layout the binding holds now.
    void refresh();

    std::optional<Harness> filterCLI() const { return filterCLI_; }
    // The tool the "Add Item" menus follow (the profile editor's tool may change); redraws.
    void setFilterCLI(std::optional<Harness> filterCLI);
    StatusLineEditorPhases phases() const { return phases_; }

    // None until "Add Custom Field" or a field's pencil; none again once the sheet is gone.
    const std::optional<CustomFieldSheetTarget>& customFieldSheetTarget() const { return sheetTarget_; }
    // The open custom field sheet, or null.
    AddCustomStatusLineFieldSheet* customFieldSheet() const { return sheet_; }

    // ---- What the sections show ----
    // The tools that name an item of this layout: "All harnesses" for the four agent tools,
    // else the names of those in the set in a fixed order, joined by ", " (empty when none).
    static QString capabilityLabel(const StatusLineConfig& config, QStringView itemID);
    QString capabilityLabel(const StatusLineItem& item) const;
    // The one-line description of a built-in item, or none.
    static std::optional<QString> itemDescription(QStringView itemID);
    // The description of a built-in item, else the command of the custom field, else none.
    static std::optional<QString> itemSubtitle(const StatusLineConfig& config, QStringView itemID);
    // "terminal" for a custom field's item whose icon cannot be drawn; else its own icon.
    static QString itemIcon(const StatusLineItem& item);
    // What an "Add Item" menu offers: items not placed in any row, those the tool supports
    // when one is given, by label in the user's locale (case-insensitive, digits by value);
    // equal labels keep catalog order, then custom field order.
    static QList<StatusLineItem> addItemCandidates(const StatusLineConfig& config, std::optional<Harness> filterCLI);

private:
    // Reads the layout, lets the change modify it, writes it back, persists once, redraws.
    void change(const std::function<void(StatusLineConfig&)>& modify);
    void moveRow(const QUuid& rowID, int offset);
    void removeRow(const QUuid& rowID);
    void addRow();
    void addItem(const QUuid& rowID, const StatusLineItem& item);
    void removeItem(const QUuid& rowID, const QString& itemID);
    void deleteCustomField(const QString& fieldID);
    void addCustomField(const CustomStatusLineField& field);
    void saveEditedCustomField(const CustomStatusLineField& field);
    void presentSheet(const CustomFieldSheetTarget& target);

    void buildDisplaySection();
    void syncDisplaySection(const StatusLineConfig& config);
    QWidget* buildRowSection(const StatusLineConfig& config, qsizetype index);
    QWidget* buildAddRowSection();
    QWidget* buildCustomFieldsSection(const StatusLineConfig& config);

    ValueBinding<StatusLineConfig> config_;
    std::optional<Harness> filterCLI_;
    StatusLineEditorPhases phases_;
    std::function<void()> onPersist_;
    RunNowHandler onRunNow_;
    RunNowAvailability isRunNowAvailable_;
    std::optional<CustomFieldSheetTarget> sheetTarget_;
    QPointer<AddCustomStatusLineFieldSheet> sheet_;

    QVBoxLayout* layout_ = nullptr;
    QWidget* displaySection_ = nullptr;
    QComboBox* factStylePicker_ = nullptr;
    QComboBox* rowAlignmentPicker_ = nullptr;
    QCheckBox* percentagesToggle_ = nullptr;
    // The rows, "Add Row" and the custom fields; replaced whole at every refresh.
    QWidget* rowsAndFields_ = nullptr;
};

} // namespace zenquil
