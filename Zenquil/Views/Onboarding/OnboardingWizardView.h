#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/Harness.h"
#include "Models/HarnessSet.h"
#include "Models/StatusLineConfig.h"
#include "Platform/Process/HarnessDetector.h"
#include "Views/Onboarding/OnboardingEditorFactories.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <initializer_list>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zenquil {

class AppSettings;
class AppState;
class CLIOptionsContent;

// The first-run setup wizard: welcome, shell, tools, status line, CLI flags and profiles, in
// that order and forward only. The shell and tools pages save as they are left; the status-line
// and CLI-flags pages edit drafts that only their footer buttons commit; the profile list saves
// itself. Finishing records that setup was completed. It has no close control and swallows
// Escape; every presentation starts afresh at the welcome page.
class OnboardingWizardView : public QDialog {
    Q_OBJECT
public:
    enum class Step { Welcome, Shell, Tools, StatusLine, CliFlags, Profiles };

    // Sheet geometry of one page, in device-independent pixels.
    struct StepLayout {
        qreal minWidth = 0;
        qreal idealWidth = 0;
        std::optional<qreal> maxWidth;         // none: unbounded
        std::optional<qreal> fixedSheetHeight; // minimum and ideal height; none: the content's
        std::optional<qreal> editorMinHeight;  // the embedded editor's minimum height
        std::optional<qreal> editorMaxHeight;  // the embedded list's maximum height
        bool operator==(const StepLayout&) const = default;
    };
    static const QMap<Step, StepLayout>& stepLayouts();
    static QString title(Step step);
    // The wizard's size: its widest and its tallest step's. It takes it, within the screen's
    // room, before it is shown and keeps it through every step: on Wayland a window that grows
    // cannot be moved back onto the screen. Each step lies in it at its own width, and scrolls
    // where the screen is smaller.
    static QSize sheetSize();

    // The shell picker's tag for "Other…"; the empty tag is auto-detect.
    static constexpr char kOtherShellTag[] = "__other__";

    struct Environment {
        // Answers whether a tool's program is found; the shell probe when unset.
        HarnessDetector::ProbeRunner probe;
        // After this a tool that has not answered counts as not installed.
        std::chrono::milliseconds probeLimit{10000};
        // Unset slots get the application's editors.
        OnboardingEditorFactories editors;
    };

    OnboardingWizardView(AppState& appState, AppSettings& appSettings, QWidget* parent = nullptr);
    OnboardingWizardView(AppState& appState, AppSettings& appSettings, Environment environment,
                         QWidget* parent = nullptr);
    ~OnboardingWizardView() override;

    // ---- View state ----
    Step step() const { return step_; }
    const QString& shellPickerSelection() const { return shellPickerSelection_; }
    const QString& customShellPath() const { return customShellPath_; }
    bool isDetecting() const { return isDetecting_; }
    const HarnessSet& checkedTools() const { return checkedTools_; }
    bool detectionRan() const { return detectionRan_; }
    const StatusLineConfig& draftConfig() const { return draftConfig_; }
    const QMap<Harness, QList<CLIOptionConfig>>& draftCliOptions() const { return draftCliOptions_; }
    const QMap<Harness, QList<EnvVarConfig>>& draftEnvVarOptions() const { return draftEnvVarOptions_; }
    Harness cliFlagsTool() const { return cliFlagsTool_; }

    // ---- Derived ----
    bool isDraftWizardDefault() const;
    QList<Harness> enabledToolsList() const;
    bool currentHarnessSupportsEnvVars() const;
    bool isCurrentDraftRecommended() const;

    // ---- What the controls do ----
    void setUp();
    void saveShell();
    void saveTools();
    void setToolChecked(Harness tool, bool checked);
    void clearStatusLine();
    void resetStatusLine();
    void skipStatusLine();
    void saveStatusLine();
    void setCliFlagsTool(Harness tool);
    void clearCliFlags();
    void resetCliFlags();
    void skipCliFlags();
    void saveCliFlags();
    // Records completion and closes the wizard.
    void finish();

    // The page shown now.
    QWidget* currentPage() const { return page_; }
    // The CLI-flags page's editor while that page is shown.
    CLIOptionsContent* cliOptionsContent() const { return cliOptionsContent_; }

signals:
    void stepChanged(zenquil::OnboardingWizardView::Step step);
    void detectionFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Writes the files holding these settings (or named so) whether or not they changed.
    void writeFiles(std::initializer_list<const char*> properties);
    void writeFileNames(const QStringList& files);
    void setStep(Step step);
    void stepDidChange();
    void showPage();
    void placePage();
    QWidget* welcomeStep();
    QWidget* shellStep();
    QWidget* toolsStep();
    QWidget* statusLineStep();
    QWidget* cliFlagsStep();
    QWidget* profilesStep();
    // The status-line and CLI-flags pages' container: the content on top, the footer
    // controls at the bottom trailing edge.
    QWidget* expandedStep(QWidget* content, const QList<QWidget*>& footer);
    QWidget* pageHeading(const QString& title, const QString& description);

    void startDetection();
    static QCoro::Task<void> runDetection(QPointer<OnboardingWizardView> self, QString shell,
                                          HarnessDetector::ProbeRunner probe);
    void detectionEnded(const HarnessSet& installed);
    void refreshToolsPage();
    QString chosenShell() const;

    void seedCliDrafts();
    void refreshStatusLineButton();
    void rebuildCliOptionsEditor();
    void refreshCliFlagsButton();

    QPointer<AppState> appState_;
    QPointer<AppSettings> appSettings_;
    Environment environment_;

    Step step_ = Step::Welcome;
    QString shellPickerSelection_;
    QString customShellPath_;
    bool isDetecting_ = false;
    HarnessSet checkedTools_;
    bool detectionRan_ = false;
    StatusLineConfig draftConfig_;
    QMap<Harness, QList<CLIOptionConfig>> draftCliOptions_;
    QMap<Harness, QList<EnvVarConfig>> draftEnvVarOptions_;
    Harness cliFlagsTool_ = Harness::Claude;

    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QWidget* page_ = nullptr;
    // Controls of the page shown now; null on other pages.
    QComboBox* shellPicker_ = nullptr;
    QLineEdit* customShellField_ = nullptr;
    QWidget* detectingIndicator_ = nullptr;
    QWidget* toolRows_ = nullptr;
    QMap<Harness, QCheckBox*> toolToggles_;
    QPushButton* toolsContinue_ = nullptr;
    QPushButton* statusLineClear_ = nullptr;
    QPushButton* statusLineReset_ = nullptr;
    QPushButton* cliFlagsClear_ = nullptr;
    QPushButton* cliFlagsReset_ = nullptr;
    QButtonGroup* toolPicker_ = nullptr;
    QVBoxLayout* cliEditorHost_ = nullptr;
    CLIOptionsContent* cliOptionsContent_ = nullptr;
};

} // namespace zenquil
