#pragma once

#include "Models/ScrollbackLimit.h"
#include "Views/Settings/AgentControlSettingsSection.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QMessageBox;

namespace zenquil {

class AppSettings;
class BoundSettingRow;
class ScrollbackLimitEditor;
class SettingRow;
class SettingsForm;

// The Panes page: what new panes start from and their worktrees, the Agent Control section,
// the shell, the default scrollback, what happens when a process exits, worktree cleanup,
// resuming after a restart, activity indicators and focus mode. Every control is bound to its
// setting and only sets it; the settings writer writes the file. Showing the page writes nothing.
class PanesContent : public QWidget {
    Q_OBJECT
public:
    // The shell picker's tag for a custom path.
    static constexpr const char* kOtherShellTag = "__other__";
    static constexpr const char* kShellDescription =
        "The command-line shell used to start agents. Its startup files load first so tools you've installed "
        "(such as Node or programs in ~/.local/bin) are found. Leave on Auto-detect unless an agent can't "
        "locate a tool.";

    // Where the shell picker finds its shells; the shell resolver's by default.
    struct Environment {
        std::function<QStringList()> commonShells;
        std::function<QString()> detectedLoginShell;
        static Environment standard();
    };

    PanesContent(AppSettings& appSettings, AgentControlSettingsSection::ScopeUpdater updateScope,
                 Environment environment = Environment::standard(), QWidget* parent = nullptr);

    // The tag selected in the shell picker: empty for Auto-detect, a shell path, or
    // kOtherShellTag.
    QString shellPickerSelection() const { return shellSelection_; }
    // The reduction that waits for the alert's answer.
    const std::optional<ScrollbackLimit>& pendingDefaultScrollback() const { return pendingScrollback_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void deriveShellSelection();
    void shellPicked(int index);
    void showShellSelection();
    void scrollbackProposed(const std::optional<ScrollbackLimit>& limit);
    void applyScrollback(const ScrollbackLimit& limit);
    void confirmReduction();
    void cancelReduction();

    AppSettings& appSettings_;
    Environment environment_;
    QString shellSelection_;
    std::optional<ScrollbackLimit> pendingScrollback_;

    SettingsForm* form_ = nullptr;
    BoundSettingRow* branchNameRow_ = nullptr;
    QComboBox* shellPicker_ = nullptr;
    BoundSettingRow* customShellRow_ = nullptr;
    ScrollbackLimitEditor* scrollbackEditor_ = nullptr;
    QPointer<QMessageBox> reductionAlert_;
};

} // namespace zenquil
