#include "Services/Launch/PaneLaunchDependencies.h"

#include "Services/Launch/CodexHookEventProbe.h"
#include "Services/Launch/OpenCodeServerPassword.h"
#include "Workspace/WorkspaceServices.h"
#include "Services/Launch/UITestRun.h"
#include "Platform/Process/FreePortAllocator.h"
#include "Platform/Process/HarnessDetector.h"

#include <QProcessEnvironment>

namespace zenquil {

namespace {

QCoro::Task<void> probeCodex(QStringList environment)
{
    co_await CodexHookEventProbe::probe(std::move(environment));
}

} // namespace

PaneLaunchDependencies PaneLaunchDependencies::standard()
{
    PaneLaunchDependencies dependencies;
    dependencies.monitors = WorkspaceServices::monitors();
    dependencies.agentControl = WorkspaceServices::agentControl();
    dependencies.credentials = WorkspaceServices::credentials();
    dependencies.allocatePort = &FreePortAllocator::allocate;
    dependencies.generateServerPassword = &OpenCodeServerPassword::generate;
    dependencies.applicationEnvironment = [] { return QProcessEnvironment::systemEnvironment().toStringList(); };
    dependencies.codexHookEvents = [](const QStringList& environment) {
        return CodexHookEventProbe::acceptedEvents(environment);
    };
    dependencies.probeCodexHookEvents = &probeCodex;
    dependencies.isInstalled = [](Harness harness, QString shell) {
        return HarnessDetector::isInstalled(harness, std::move(shell));
    };
    dependencies.uiTesting = UITestRun::isActive();
    return dependencies;
}

} // namespace zenquil
