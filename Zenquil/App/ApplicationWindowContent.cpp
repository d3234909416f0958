/*
 * Supplies the widgets that fill the settings and dashboard windows: settings content comes from
 * an injected callback, while dashboards are built here over a folder resolved at the time of the
 * call.
 */
#include "App/ApplicationWindowContent.h"

#include "App/AuxiliaryWindowRegistry.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Services/Dashboards/TraceRepository.h"
#include "Views/Dashboards/InvariantDashboardView.h"
#include "Views/Dashboards/TraceDashboardView.h"

namespace zenquil {

QWidget* ApplicationWindowContent::makeSettingsContent(AppState& appState, AppSettings& appSettings)
{
    return settingsContent_ ? settingsContent_(appState, appSettings) : nullptr;
}

QWidget* ApplicationWindowContent::makeDashboardContent(const QString& windowID, AppSettings&)
{
    // The dashboard owns its repository.
    if (windowID == QLatin1String(AuxiliaryWindowRegistry::kInvariantDashboardID))
        return new InvariantDashboardView(PersistenceHelpers::resolvedInvariantDirectory());
    // Unknown ids leave before anything is allocated, so the code below deals with the trace
    // dashboard alone.
    if (windowID != QLatin1String(AuxiliaryWindowRegistry::kTraceDashboardID))
        return nullptr;
    auto* repository = new TraceRepository(PersistenceHelpers::resolvedTracingDirectory());
    // The view is constructed over a reference to the repository, so the repository has to exist
    // first.
    auto* view = new TraceDashboardView(*repository);
    // The repository goes with the view: children are deleted after the view's own destructor.
    repository->setParent(view);
    return view;
}

} // namespace zenquil
