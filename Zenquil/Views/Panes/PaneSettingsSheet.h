#pragma once

#include "Models/Harness.h"
#include "Platform/Terminal/TerminalController.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QScrollArea;

namespace zenquil {

class AppSettings;
class AppState;
class Pane;
struct Profile;

// How one pane was launched, ready to show.
struct PaneSettingsSnapshot {
    QString paneName;
    Harness harness = Harness::Claude;
    QString workingDirectory; // "—" when unknown
    QString shell;            // "$SHELL" when none was set
    QString processStateDescription;
    bool worktreeIsManaged = false;
    std::optional<QString> profileName;
    bool profileMissing = false; // the pane names a profile that no longer exists
    QStringList configuredArgs;
    std::optional<QStringList> fullCommand; // none: an interactive shell
    QList<QPair<QString, QString>> environmentVariables; // sorted by key
    std::optional<int> opencodePort;
    std::optional<QString> opencodeSessionID;

    bool operator==(const PaneSettingsSnapshot&) const = default;
};

// The read-only sheet of a pane's launch facts: overview, profile, options, environment,
// full command line and, for OpenCode, its server. Secret-looking environment values and
// the values after secret-bearing flags stay masked until their row is revealed. Changes
// nothing and writes nothing.
class PaneSettingsSheet : public QDialog {
    Q_OBJECT
public:
    // The raw facts of a live pane.
    struct Input {
        QString paneName;
        Harness harness = Harness::Claude;
        QStringList extraArgs;
        QMap<QString, QString> extraEnvVars;
        std::optional<QString> workingDirectory;
        bool worktreeIsManaged = false;
        std::optional<QString> shell;
        std::optional<QStringList> fullCommand;
        QString processStateDescription;
        std::optional<QUuid> profileID;
        std::optional<int> opencodePort;
        std::optional<QString> opencodeSessionID;
    };

    // Pure: the same input and profiles always give the same snapshot.
    static PaneSettingsSnapshot buildSnapshot(const Input& input, const QList<Profile>& profiles);
    // Reads the pane and its terminal controller.
    static Input input(const Pane& pane);
    static PaneSettingsSnapshot settingsSnapshot(const Pane& pane, const QList<Profile>& profiles);
    static QString harnessDisplayName(Harness harness);
    // "Running (pid 42)", "Exited (code 0)", "Exited", "Idle"; none (no terminal) is "Idle".
    static QString processStateDescription(const std::optional<TerminalController::ProcessState>& state);

    explicit PaneSettingsSheet(PaneSettingsSnapshot snapshot, QWidget* parent = nullptr);
    // The pane's facts with the profiles of the settings as they are now.
    PaneSettingsSheet(Pane& pane, AppState& appState, AppSettings& settings, QWidget* parent = nullptr);

    const PaneSettingsSnapshot& snapshot() const { return snapshot_; }
    // Holds every section but the Close button's.
    QScrollArea* scrollArea() const { return scrollArea_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void boundHeightToScreen();

    PaneSettingsSnapshot snapshot_;
    QScrollArea* scrollArea_ = nullptr;
};

} // namespace zenquil
