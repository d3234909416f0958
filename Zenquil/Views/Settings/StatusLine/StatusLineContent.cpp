/*
 * Builds the status line settings page as one form: a display editor, the pull-request tracking
 * rows, and an editor for rows and fields. The controls are bound straight to AppSettings, so
 * edits go out through its setters and come back as change signals that refresh the page. Both
 * layout editors share one binding, and a change to that configuration redraws them together on a
 * later turn. The constructor creates the widget members before it connects the signals, because
 * the handlers use those members without null checks.
 */
#include "Views/Settings/StatusLine/StatusLineContent.h"

#include "Models/AppSettings.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings/SettingsTable.h"
#include "Support/Async.h"
#include "Views/Settings/BoundSettingRow.h"
#include "Views/Settings/SettingRow.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/Settings/StatusLine/SecondsField.h"
#include "Views/Settings/StatusLine/StatusLineConfigLayoutEditor.h"
#include "Workspace/AppState.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// Lower bound in seconds handed to both polling interval fields. The row descriptions state it as
// "min 15s", so the number and the texts must change together.
constexpr qint64 kIntervalFloor = 15;
// The same for the request timeout, whose description says "min 5s".
constexpr qint64 kTimeoutFloor = 5;
constexpr qreal kDimmedOpacity = 0.4;

// Joins a getter and a setter of AppSettings into one binding for a SecondsField. The lambdas copy
// the member pointers but hold the settings object by reference, so it must outlive each field
// built on the binding.
ValueBinding<qint64> secondsBinding(AppSettings& s, qint64 (AppSettings::*get)() const, void (AppSettings::*set)(qint64))
{
    return {[&s, get] { return (s.*get)(); }, [&s, set](const qint64& v) { (s.*set)(v); }};
}

} // namespace

StatusLineContent::StatusLineContent(AppState& appState, AppSettings& appSettings, QWidget* parent)
    : QWidget(parent)
    , appState_(appState)
    , appSettings_(appSettings)
{
    setObjectName(QStringLiteral("settings-statusline-content"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);

    // Both editors work on the one global layout; the settings writer writes it after each change.
    const ValueBinding<StatusLineConfig> config{
        [this] { return appSettings_.statusLineConfig(); },
        [this](const StatusLineConfig& c) { appSettings_.setStatusLineConfig(c); }};
    const std::function<void()> persist; // the writer follows the setting
    // Only the id is passed on, not the editor's copy of the field, which is why the check below
    // compares that copy with the saved one.
    const auto runNow = [this](const QString& fieldID) -> std::optional<QString> {
        return appState_.runSavedStatusLineFieldNow(fieldID, std::nullopt, appSettings_);
    };
    // Only the field as saved can run: an edited copy would run something else.
    const auto isRunNowAvailable = [this](const CustomStatusLineField& field) {
        // A field that was never saved has no entry under its id and gives false; one with a saved
        // id but an edited property fails the comparison and gives false too.
        const std::optional<CustomStatusLineField> saved = appSettings_.statusLineConfig().customField(field.id);
        return saved && *saved == field;
    };

    displayEditor_ = new StatusLineConfigLayoutEditor(config, std::nullopt, StatusLineEditorPhases::display, persist,
                                                      runNow, isRunNowAvailable);
    form->addBlock(displayEditor_);

    SettingsFormSection* tracking = form->addSection(QStringLiteral("GitHub PR Tracking"));
    BoundSettingRow::Presentation trackingRow;
    trackingRow.title = QStringLiteral("Track pull requests");
    trackingRow.description = QStringLiteral("Detects the PR for the current git branch and shows its status in the status "
                                             "line. Requires the GitHub CLI (gh) installed and authenticated.");
    trackingRow.objectName = QStringLiteral("settings-pr-tracking-toggle");
    // The property is named by a string, so the compiler does not notice a rename in AppSettings.
    // The assert stops a debug build when no row came back.
    BoundSettingRow* trackingToggle = BoundSettingRow::forProperty(appSettings_, "githubPRTrackingEnabled", trackingRow);
    Q_ASSERT(trackingToggle);
    // The bare literal is written by the settings writer; the announcement follows whatever that gave.
    connect(trackingToggle, &BoundSettingRow::saved, this,
            [] { emit AppEvents::shared().zenquilPRTrackingSettingChanged(); });
    tracking->addRow(trackingToggle);

    const std::function<void()> savePolling; // the writer follows the settings
    // The pointer is kept as a member so that the setting's change signal, connected further down,
    // can refresh the field.
    pollingField_ = new SecondsField(secondsBinding(appSettings_, &AppSettings::prPollingIntervalSeconds,
                                                    &AppSettings::setPrPollingIntervalSeconds),
                                     kIntervalFloor, savePolling);
    pollingField_->lineEdit()->setObjectName(QStringLiteral("settings-pr-polling-interval-field"));
    pollingField_->lineEdit()->setAccessibleName(QStringLiteral("PR Polling Interval"));
    tracking->addRow(new SettingRow(
        QStringLiteral("PR Polling Interval"),
        QStringLiteral("How often to check for PR updates across all panes (min 15s). Uses a single batched GraphQL "
                       "request per cycle \u2014 the rate limit auto-adjusts at high pane counts."),
        QStringLiteral("30 seconds"), pollingField_));

    timeoutField_ = new SecondsField(secondsBinding(appSettings_, &AppSettings::prRequestTimeoutSeconds,
                                                    &AppSettings::setPrRequestTimeoutSeconds),
                                     kTimeoutFloor, savePolling);
    timeoutField_->lineEdit()->setObjectName(QStringLiteral("settings-pr-request-timeout-field"));
    timeoutField_->lineEdit()->setAccessibleName(QStringLiteral("Request Timeout"));
    tracking->addRow(new SettingRow(
        QStringLiteral("Request Timeout"),
        QStringLiteral("Cancel the in-flight request and wait for the next cycle if it takes longer than this (min 5s)."),
        QStringLiteral("15 seconds"), timeoutField_));

    BoundSettingRow::Presentation background;
    background.title = QStringLiteral("Background Refresh");
    background.description = QStringLiteral("Keep checking for PR updates while the app is in the background at a reduced "
                                            "rate. Disable to pause all polling when the app is not focused.");
    background.objectName = QStringLiteral("settings-pr-background-refresh-toggle");
    // Nothing is connected to this row itself: the interval row below follows the setting's change
    // signal, so a change made elsewhere dims it as well.
    tracking->addRow(BoundSettingRow::forProperty(appSettings_, "prBackgroundRefreshEnabled", background));

    backgroundIntervalField_ = new SecondsField(secondsBinding(appSettings_, &AppSettings::prBackgroundPollingIntervalSeconds,
                                                               &AppSettings::setPrBackgroundPollingIntervalSeconds),
                                                kIntervalFloor, savePolling);
    backgroundIntervalField_->lineEdit()->setObjectName(QStringLiteral("settings-pr-background-interval-field"));
    backgroundIntervalField_->lineEdit()->setAccessibleName(QStringLiteral("Background Polling Interval"));
    backgroundIntervalRow_ = new SettingRow(
        QStringLiteral("Background Polling Interval"),
        QStringLiteral("How often to check for PR updates while the app is in the background (min 15s)."),
        QStringLiteral("60 seconds"), backgroundIntervalField_);
    backgroundIntervalRow_->setObjectName(QStringLiteral("settings-pr-background-interval-row"));
    // The row takes ownership of the effect. It must be installed before
    // updateBackgroundIntervalRow first runs, which dereferences it unchecked.
    backgroundIntervalRow_->setGraphicsEffect(new QGraphicsOpacityEffect(backgroundIntervalRow_));
    tracking->addRow(backgroundIntervalRow_);
    // The signal connected below reports only later changes, so the starting state is applied by
    // hand.
    updateBackgroundIntervalRow();

    rowsEditor_ = new StatusLineConfigLayoutEditor(config, std::nullopt, StatusLineEditorPhases::rowsAndFields, persist,
                                                   runNow, isRunNowAvailable);
    form->addBlock(rowsEditor_);

    // Changes while shown only; never the values found when the page is built.
    connect(&appSettings_, &AppSettings::statusLineConfigChanged, this, &StatusLineContent::scheduleEditorRefresh);
    connect(&appSettings_, &AppSettings::prBackgroundRefreshEnabledChanged, this,
            &StatusLineContent::updateBackgroundIntervalRow);
    // The seconds fields refresh directly on each signal, without the delay and merging used for
    // the two editors.
    connect(&appSettings_, &AppSettings::prPollingIntervalSecondsChanged, pollingField_, &SecondsField::refresh);
    connect(&appSettings_, &AppSettings::prRequestTimeoutSecondsChanged, timeoutField_, &SecondsField::refresh);
    connect(&appSettings_, &AppSettings::prBackgroundPollingIntervalSecondsChanged, backgroundIntervalField_,
            &SecondsField::refresh);
}

// Merges a burst of layout changes: the first call sets the flag and posts the work, and later
// calls return until that work has started. Three changes in one turn cost one refresh of each
// editor.
void StatusLineContent::scheduleEditorRefresh()
{
    // An agent, the other editor or a save's migration step changed the layout: redraw both
    // once, on the next turn.
    if (editorRefreshPending_)
        return;
    editorRefreshPending_ = true;
    postTo(this, [this] {
        // Cleared before the refreshes, so a change signalled while they run posts another round
        // instead of being dropped.
        editorRefreshPending_ = false;
        displayEditor_->refresh();
        rowsEditor_->refresh();
    });
}

// Reads the setting itself rather than taking a value, so the constructor and the change signal
// can share it.
void StatusLineContent::updateBackgroundIntervalRow()
{
    const bool enabled = appSettings_.prBackgroundRefreshEnabled();
    backgroundIntervalRow_->setEnabled(enabled);
    // The cast relies on the constructor having installed exactly this effect type; a different
    // effect on the row would make it invalid.
    static_cast<QGraphicsOpacityEffect*>(backgroundIntervalRow_->graphicsEffect())->setOpacity(enabled ? 1.0 : kDimmedOpacity);
}

} // namespace zenquil
