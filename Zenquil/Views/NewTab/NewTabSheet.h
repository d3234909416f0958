#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zenquil {

class AppSettings;
class AppState;
class TruncatingLabel;

// The sheet that opens a new tab on a project folder: a name, the folder and an optional base
// branch. "Create" appends a tab without panes and makes it the active tab, as every tab is
// created (WorkspaceCreation::createTab). Return creates while the form is complete; Escape
// cancels.
class NewTabSheet : public QDialog {
    Q_OBJECT
public:
    // Reports the chosen folder, or nothing when the chooser was cancelled. An empty folder
    // means the chooser was confirmed without one.
    using FolderChosen = std::function<void(std::optional<QString> folder)>;
    using FolderChooser = std::function<void(NewTabSheet& sheet, FolderChosen done)>;

    struct Environment {
        // The process's launch arguments when unset.
        std::optional<QStringList> launchArguments;
        // The folder dialog when unset.
        FolderChooser chooseFolder;
    };

    NewTabSheet(AppState& appState, AppSettings& appSettings, QWidget* parent = nullptr);
    NewTabSheet(AppState& appState, AppSettings& appSettings, Environment environment, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    const std::optional<QString>& directory() const { return directory_; }
    const QString& baseBranch() const { return baseBranch_; }
    bool canCreate() const;

    // "Choose…": the folder dialog, or the test workspace in a UI-test run.
    void chooseDirectory();
    // "Create": nothing while the form is incomplete.
    void create();

    // "Defaults to <branch>", or "Defaults to global default" with the default branch off.
    static QString baseBranchPlaceholder(const AppSettings& settings);
    // The test workspace folder inside the private runtime folder; empty without one.
    static QString uiTestWorkspaceFolder();

    // The folder dialog while it is open.
    QFileDialog* folderDialog() const;

private:
    void folderChosen(const std::optional<QString>& folder);
    void refresh();
    void openFolderDialog(FolderChosen done);

    AppState& appState_;
    QPointer<AppSettings> appSettings_;
    Environment environment_;
    QString name_;
    std::optional<QString> directory_;
    QString baseBranch_;

    QLineEdit* nameField_ = nullptr;
    TruncatingLabel* directoryLabel_ = nullptr;
    QLineEdit* baseBranchField_ = nullptr;
    QLabel* requiredHint_ = nullptr;
    QPushButton* createButton_ = nullptr;
    QPointer<QFileDialog> folderDialog_;
};

} // namespace zenquil
