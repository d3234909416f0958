/*
 * Builds the debug page and links its switch to the debug mode setting. Toggling the switch only
 * sets the property; the change signal then updates the switch and marks a change as pending. Once
 * the settings writer reports the debug file written, a pending change is cleared and, on success,
 * handed to the configure actions. The dashboard buttons go a separate way, through openDashboard
 * to the two window actions.
 */
#include "Views/Settings/Debug/DebugView.h"

#include "Models/AppSettings.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Settings/SettingsWriter.h"
#include "Platform/Tracing/TracingService.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/SettingRow.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/Theme.h"
#include "Workspace/WorkspaceServices.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zenquil {

// The two window actions stay empty, which openDashboard accepts: the buttons then do nothing
// until the caller fills them in.
DebugView::Actions DebugView::Actions::standard()
{
    Actions actions;
    actions.configureTracing = [](const AppSettings& settings) { TracingService::shared().configure(settings); };
    actions.configureInvariantReporter = [](const AppSettings& settings) { InvariantReporter::shared().configure(settings); };
    return actions;
}

DebugView::DebugView(AppSettings& appSettings, Actions actions, QWidget* parent)
    : QWidget(parent)
    , appSettings_(appSettings)
    , actions_(std::move(actions))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);

    SettingsFormSection* debug = form->addSection(QStringLiteral("Debug"));
    toggle_ = new QCheckBox;
    toggle_->setObjectName(QStringLiteral("settings-debug-mode-toggle"));
    toggle_->setAccessibleName(QStringLiteral("Enable Debug Mode"));
    // Set before toggled is connected, so the starting value is not sent back to the settings.
    toggle_->setChecked(appSettings_.debugModeEnabled());
    debug->addRow(new SettingRow(QStringLiteral("Enable Debug Mode"),
                                 QStringLiteral("Write OpenTelemetry traces and invariant violations to bounded JSONL files."),
                                 QStringLiteral("Off"), toggle_));
    // The switch does not mark the change itself. The setter's change signal does that in
    // debugModeChanged, so a change made elsewhere takes the same path.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool checked) { appSettings_.setDebugModeEnabled(checked); });
    // Changes while shown only, whatever made them; never the value found at creation.
    connect(&appSettings_, &AppSettings::debugModeEnabledChanged, this, &DebugView::debugModeChanged);
    connect(WorkspaceServices::settingsWriter().get(), &SettingsWriter::written, this, &DebugView::written);

    SettingsFormSection* dashboards = form->addSection(QStringLiteral("Dashboards"));
    auto* buttons = new QWidget;
    auto* buttonsLayout = new QVBoxLayout(buttons);
    buttonsLayout->setContentsMargins(12, 6, 12, 6);
    buttonsLayout->setSpacing(6);
    const struct {
        const char* title;
        const char* objectName;
        const char* windowID;
    } kButtons[] = {
        {"Open Trace Dashboard", "settings-open-trace-dashboard-button", kTraceDashboardID},
        {"Open Invariant Dashboard", "settings-open-invariant-dashboard-button", kInvariantDashboardID},
    };
    for (const auto& b : kButtons) {
        QPushButton* button = SheetParts::button(QString::fromLatin1(b.title), buttons);
        button->setObjectName(QString::fromLatin1(b.objectName));
        // The handler captures this string by value, because the table and the loop variable are
        // gone when a button is clicked.
        const QString windowID = QString::fromLatin1(b.windowID);
        connect(button, &QPushButton::clicked, this, [this, windowID] { openDashboard(windowID); });
        buttonsLayout->addWidget(button, 0, Qt::AlignLeft);
    }
    dashboards->addRow(buttons);

    SettingsFormSection* note = form->addSection();
    auto* noteBlock = new QWidget;
    auto* noteLayout = new QHBoxLayout(noteBlock);
    noteLayout->setContentsMargins(12, 6, 12, 6);
    QLabel* limits = SheetParts::label(QString::fromLatin1(kLimitsNote),
                                       TextStyle::Caption, Theme::secondaryLabel(), noteBlock);
    limits->setObjectName(QStringLiteral("settings-debug-limits-note"));
    noteLayout->addWidget(limits);
    note->addRow(noteBlock);
}

void DebugView::debugModeChanged()
{
    const bool enabled = appSettings_.debugModeEnabled();
    {
        // Blocks toggled while the switch follows the setting, so the setter is not called again
        // from its own signal.
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(enabled);
    }
    // Marks that something changed, not what. If the mode is switched on and off again before the
    // write, the services are still configured once, with the value then current.
    changedSinceWrite_ = true;
}

void DebugView::written(const QString& fileName, bool ok)
{
    // The writer reports every file it writes, so the name is checked. The mark also leaves out
    // writes of the debug file that follow no change seen by this page.
    if (!changedSinceWrite_ || fileName != QLatin1String(SettingsPersistence::debugFile))
        return;
    // Cleared on failure too, so a later successful write does not configure the services unless
    // the mode has changed again.
    changedSinceWrite_ = false;
    // A failed write changes nothing else: the services keep their configuration.
    if (!ok)
        return;
    // Either action may be empty and is then skipped without holding up the other. Both receive
    // the whole settings object and read what they need at this moment.
    if (actions_.configureTracing)
        actions_.configureTracing(appSettings_);
    if (actions_.configureInvariantReporter)
        actions_.configureInvariantReporter(appSettings_);
}

void DebugView::openDashboard(const QString& windowID)
{
    // Asked for first, so the open window is never taken for one nobody asked for.
    if (actions_.recordWindowRequest)
        actions_.recordWindowRequest(windowID);
    if (actions_.openWindow)
        actions_.openWindow(windowID);
}

} // namespace zenquil
