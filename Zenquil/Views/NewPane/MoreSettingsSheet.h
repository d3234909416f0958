#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace zenquil {

class AppSettings;
class NewPaneFormModel;
class ScrollbackLimitEditor;

// The "More Settings" sheet of the New Pane sheet: priority, Agent Control and the pane's
// scrollback limit, written straight into the form. It follows the settings it reads (the
// priority feature, the Agent Control policy and scope, the default scrollback) while open.
class MoreSettingsSheet : public QDialog {
    Q_OBJECT

public:
    MoreSettingsSheet(NewPaneFormModel& form, AppSettings& settings, QWidget* parent = nullptr);
    ~MoreSettingsSheet() override;

private:
    void refresh();
    void rebuildScrollbackEditor();

    QPointer<NewPaneFormModel> form_;
    QPointer<AppSettings> settings_;
    QWidget* prioritySection_ = nullptr;
    QCheckBox* priorityToggle_ = nullptr;
    QWidget* agentControlToggleBox_ = nullptr;
    QCheckBox* agentControlToggle_ = nullptr;
    QLabel* policyStatus_ = nullptr;
    QLabel* scopeLine_ = nullptr;
    QVBoxLayout* scrollbackColumn_ = nullptr;
    ScrollbackLimitEditor* scrollbackEditor_ = nullptr;
};

// The name the New Pane sheet's design gives this sheet.
using PaneAdvancedSettingsSheet = MoreSettingsSheet;

} // namespace zenquil
