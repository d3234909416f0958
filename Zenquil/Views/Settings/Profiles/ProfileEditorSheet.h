#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/Harness.h"
#include "Models/Profile.h"
#include "Models/ProfileOptionDraft.h"
#include "Models/StatusLineConfig.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zenquil {

class AppSettings;
class AppState;
class ProfileEditorEnvVarRowBase;
class ProfileEditorOptionRowBase;

// The sheet in which one launch profile is created or edited. It works on drafts of its own,
// one per option and variable of the selected tool, and hands the finished profile to onSave
// only when "Save" is pressed; "Cancel" discards them. The one change it makes at once is
// "Show in all profiles", which shows a hidden item in the tool's global catalog and writes
// that catalog's file. It redraws whenever the catalogs or the active tools change.
class ProfileEditorSheet : public QDialog {
    Q_OBJECT

public:
    using SaveHandler = std::function<void(const Profile&)>;

    // `profile` is the profile as it was when opened, none for a new one. The drafts are
    // filled here: from the profile when editing, from the tool's catalogs otherwise.
    ProfileEditorSheet(std::optional<Profile> profile, AppSettings& appSettings, AppState& appState,
                       SaveHandler onSave, QWidget* parent = nullptr);
    ~ProfileEditorSheet() override;

    // ---- What the sheet derives from the settings and the selected tool ----
    // Claude Code, Codex, Cursor, OpenCode, those that are on; never the shell.
    QList<Harness> activeToolList() const;
    QList<CLIOptionConfig> activeOptions() const;
    // Empty for the tools without variables.
    QList<EnvVarConfig> currentEnvVarOptions() const;
    // The name trimmed of white space and line breaks is not empty.
    bool isValid() const;
    static bool hasEnvVarCatalog(Harness harness);

    // ---- The editing state ----
    const std::optional<Profile>& editedProfile() const { return profile_; }
    const QString& name() const { return name_; }
    Harness harness() const { return harness_; }
    const QHash<QString, ProfileOptionDraft>& optionStates() const { return optionStates_; }
    const QHash<QString, ProfileOptionDraft>& envVarStates() const { return envVarStates_; }
    bool useCustomStatusLine() const { return useCustomStatusLine_; }
    const StatusLineConfig& statusLineConfig() const { return statusLineConfig_; }
    bool showHiddenOptions() const { return showHiddenOptions_; }
    bool showHiddenEnvVars() const { return showHiddenEnvVars_; }

    // ---- The user's actions, also driven by tests ----
    // A segment of the picker: a different tool resets every draft to its defaults.
    void selectHarness(Harness harness);
    // Switching on for the first time copies the global layout.
    void setUseCustomStatusLine(bool on);
    // The layout as the embedded editor changed it.
    void setStatusLineConfig(const StatusLineConfig& config);
    void setShowHiddenOptions(bool on);
    void setShowHiddenEnvVars(bool on);
    // "Show in all profiles" of a hidden option or variable of the selected tool.
    void showOptionInAllProfiles(const QString& optionID);
    void showEnvVarInAllProfiles(const QString& envVarID);
    // The profile Save would hand on (whatever the name holds).
    Profile buildProfile() const;
    // Hands the profile to onSave and closes; nothing while the name is not valid.
    void save();

    // ---- "Run Now" of the layout editor: only while editing a saved profile ----
    bool offersRunNow() const { return profile_.has_value(); }
    // The field is saved, unchanged, in the profile as it was opened.
    bool isRunNowAvailable(const CustomStatusLineField& field) const;
    // Runs the saved field in the panes it applies to; the sentence to show. Nothing for a
    // new profile.
    std::optional<QString> runNow(const QString& fieldID);

    // ---- Widgets ----
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QCheckBox* customStatusLineToggle() const { return customStatusLineToggle_; }
    // Null while the layout is not shown.
    QWidget* statusLineBlock() const { return statusLineBlock_; }
    // The rows as drawn now.
    QList<ProfileEditorOptionRowBase*> optionRows() const;
    QList<ProfileEditorEnvVarRowBase*> envVarRows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void seedFromProfile(const Profile& profile);
    void initializeFromGlobal();
    // Redraws the picker and the two lists from the settings and the drafts.
    void rebuild();
    void rebuildPicker();
    void rebuildStatusLineBlock();
    QWidget* makeOptionsSection();
    QWidget* makeEnvVarsSection();
    QWidget* makeStatusLineBlock();
    // Puts `replacement` (may be null) into `holder` in place of `current`, which is deleted
    // later: it may be the sender of the signal being handled.
    static void replaceContent(QWidget* holder, QWidget*& current, QWidget* replacement);

    const std::optional<Profile> profile_;
    AppSettings& appSettings_;
    AppState& appState_;
    SaveHandler onSave_;

    QString name_;
    Harness harness_ = Harness::Claude;
    QHash<QString, ProfileOptionDraft> optionStates_;
    QHash<QString, ProfileOptionDraft> envVarStates_;
    bool useCustomStatusLine_ = false;
    StatusLineConfig statusLineConfig_;
    bool didSeedCustomStatusLineFromGlobal_ = false;
    bool showHiddenOptions_ = false;
    bool showHiddenEnvVars_ = false;
    bool focusedOnce_ = false;

    QVBoxLayout* column_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QWidget* pickerHolder_ = nullptr;
    QWidget* picker_ = nullptr;
    QWidget* optionsHolder_ = nullptr;
    QWidget* optionsSection_ = nullptr;
    QWidget* envVarsHolder_ = nullptr;
    QWidget* envVarsSection_ = nullptr;
    QCheckBox* customStatusLineToggle_ = nullptr;
    QWidget* statusLineHolder_ = nullptr;
    QWidget* statusLineBlock_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace zenquil
