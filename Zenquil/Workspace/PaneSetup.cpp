#include "Workspace/PaneSetup.h"

#include "Models/AppSettings.h"
#include "Support/BoolText.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/Tab.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"

namespace zenquil {

std::shared_ptr<Pane> PaneSetup::addPaneWithLoadingState(const std::shared_ptr<Tab>& tab, const QUuid& id,
                                                         const QString& name,
                                                         Harness harness, bool worktreeIsManaged,
                                                         const std::optional<QUuid>& profileID,
                                                         const std::optional<ScrollbackLimit>& scrollbackOverride,
                                                         bool agentControlInjectionEnabled, AppSettings* appSettings)
{
    if (!tab)
        return nullptr;
    TracingService& tracing = TracingService::shared();
    tracing.record(QStringLiteral("tab.pane.added"), {
                                                         {QStringLiteral("pane.name"), name},
                                                         {QStringLiteral("tab.name"), tab->name()},
                                                     });

    Pane::Creation creation;
    creation.id = id;
    creation.name = name;
    creation.harness = harness;
    creation.worktreeIsManaged = worktreeIsManaged;
    creation.tab = tab;
    creation.profileID = profileID;
    creation.scrollbackOverride = scrollbackOverride;
    creation.agentControlInjectionEnabled = agentControlInjectionEnabled;
    std::shared_ptr<Pane> pane = Pane::create(creation);
    pane->setAppSettings(appSettings);
    pane->setSetupState(PaneSetupState::loading());

    tracing.record(QStringLiteral("agent_control.injection_decision.resolved"),
                   {
                       {QStringLiteral("pane.id"), Uuid::format(pane->id())},
                       {QStringLiteral("pane.name"), pane->name()},
                       {QStringLiteral("tab.id"), Uuid::format(tab->id())},
                       {QStringLiteral("tab.name"), tab->name()},
                       {QStringLiteral("agent_control.enabled"),
                        BoolText::of(pane->agentControlInjectionEnabled())},
                       {QStringLiteral("agent_control.policy"),
                        appSettings ? agentControlInjectionPolicyRawValue(appSettings->agentControlInjectionPolicy())
                                    : QStringLiteral("default")},
                       {QStringLiteral("agent_control.scope"),
                        appSettings ? agentControlScopeRawValue(appSettings->agentControlScope())
                                    : QStringLiteral("default")},
                       {QStringLiteral("agent_control.source"), QStringLiteral("pane_loading")},
                   });

    tab->appendPane(pane);
    return pane;
}

void PaneSetup::completeSetup(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane,
                              const ResolvedWorktree& resolved, bool managed, const QStringList& effectiveExtraArgs,
                              const QMap<QString, QString>& extraEnvVars, AppSettings* appSettings,
                              PaneSetupLaunch& launch)
{
    // A pane closed while its worktree was resolved must not get a process.
    if (!tab || !pane || tab->pane(pane->id()) != pane)
        return;

    const QString folder = resolved.processDirectory;
    pane->setName(resolved.paneTitle);
    pane->setWorktreeDirectory(folder);
    pane->setWorktreeIsManaged(managed);
    pane->setExtraArgs(effectiveExtraArgs);
    pane->setExtraEnvVars(extraEnvVars);

    TracingService::shared().record(QStringLiteral("tab.worktree.resolved"),
                                    {
                                        {QStringLiteral("user_ref"), pane->name()},
                                        {QStringLiteral("result"), QStringLiteral("dir: ") + folder},
                                        {QStringLiteral("path"), folder},
                                        {QStringLiteral("pane.name"), pane->name()},
                                        {QStringLiteral("pane.id"), Uuid::format(pane->id())},
                                        {QStringLiteral("tab.id"), Uuid::format(tab->id())},
                                        {QStringLiteral("tab.name"), tab->name()},
                                    });

    if (launch.launch(tab, pane, folder, effectiveExtraArgs, extraEnvVars, appSettings))
        pane->setSetupState(std::nullopt);
}

void PaneSetup::failSetup(Pane& pane, const std::exception& error)
{
    pane.setSetupState(PaneSetupState::failed(QString::fromUtf8(error.what())));
}

} // namespace zenquil
