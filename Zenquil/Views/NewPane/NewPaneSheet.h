#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/Harness.h"
#include "Platform/Git/GitWorktreeListEntry.h"

#include <QDialog>
#include <QMap>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zenquil {

class AppSettings;
class AppState;
class CLIOptionsSheet;
class MoreSettingsSheet;
class NewPaneFormModel;
class Pane;
class PaneCreationFlow;
class SaveProfileSheet;
class Tab;

// The sheet that starts an agent session in a tab, or (with a refreshing pane) relaunches that
// pane with new options. It shows the form's state and writes the user's choices into it; the
// submission goes to `submit`, which normally starts the creation flow and asks the form to
// close the sheet. Return submits while the form can be submitted; Escape cancels.
class NewPaneSheet : public QDialog {
    Q_OBJECT

public:
    using Submit = std::function<void(NewPaneFormModel& form)>;
    // Whether a tool's program is found by a shell.
    using ToolLookup = std::function<QCoro::Task<bool>(Harness tool, QString shell)>;
    // The tab repository's worktrees.
    using CheckoutLookup = std::function<QCoro::Task<QList<GitWorktreeListEntry>>()>;

    NewPaneSheet(std::shared_ptr<Tab> tab, std::shared_ptr<Pane> refreshingPane, AppState& appState,
                 AppSettings& appSettings, Submit submit, QWidget* parent = nullptr);
    ~NewPaneSheet() override;

    // Starts `flow.submit(form)` without awaiting it: the setup runs on after the sheet closes.
    static Submit flowSubmit(std::shared_ptr<PaneCreationFlow> flow);
    // Looks up every active tool with the settings' shell; a tool not found shows why in the
    // form and cannot be used for a new pane. A late answer for a closed sheet is dropped.
    void lookUpTools(ToolLookup lookup);
    // Lists the worktrees once for a new pane, so that the preview names an existing checkout
    // the creation would take over. A failed listing leaves the preview as it is.
    void lookUpCheckouts(CheckoutLookup lookup);

    NewPaneFormModel& form() const { return *form_; }
    static QString displayName(Harness harness);

    // The open sub-sheets, if any.
    CLIOptionsSheet* cliOptionsSheet() const;
    MoreSettingsSheet* moreSettingsSheet() const;
    SaveProfileSheet* saveProfileSheet() const;

    // ---- What the buttons do ----
    void create();
    void showCLIOptions();
    void showMoreSettings();
    void showSaveProfile();
    // Saves the form as a new profile named `name`, selects it, writes the profiles and creates.
    void saveProfileAndCreate(const QString& name);
    // "Show in all profiles" for the selected tool's catalog.
    void addCLIOptionToGlobal(const CLIOptionConfig& option);
    void addEnvVarToGlobal(const EnvVarConfig& variable);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    void refresh();
    void rebuildProfilePicker();
    void rebuildToolPicker();
    void focusSessionField();
    void closeSubSheets();

    QPointer<AppSettings> appSettings_;
    NewPaneFormModel* form_ = nullptr;
    Submit submit_;

    QLabel* title_ = nullptr;
    QWidget* profileSection_ = nullptr;
    QComboBox* profilePicker_ = nullptr;
    QWidget* toolSection_ = nullptr;
    QWidget* toolPicker_ = nullptr;
    QButtonGroup* toolGroup_ = nullptr;
    QMap<Harness, QAbstractButton*> toolButtons_;
    QWidget* noToolsNotice_ = nullptr;
    QLineEdit* sessionField_ = nullptr;
    QLabel* worktreePreview_ = nullptr;
    QLabel* validationError_ = nullptr;
    QWidget* optionsSection_ = nullptr;
    QPushButton* optionsCard_ = nullptr;
    QLabel* optionsTitle_ = nullptr;
    QLabel* optionsDetail_ = nullptr;
    QLabel* settingsDetail_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveProfileButton_ = nullptr;
    QPushButton* openButton_ = nullptr;

    QPointer<CLIOptionsSheet> cliOptionsSheet_;
    QPointer<MoreSettingsSheet> moreSettingsSheet_;
    QPointer<SaveProfileSheet> saveProfileSheet_;
    QList<Harness> builtTools_;
    QList<QUuid> builtProfiles_;
    bool builtToolsOnce_ = false;
};

} // namespace zenquil
