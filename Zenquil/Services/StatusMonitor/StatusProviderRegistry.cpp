/*
 * Keeps a table from tool to maker function, where a maker builds the tool's status provider and
 * connects its callbacks to the monitor's hooks. standard() fills the table through add(); make()
 * looks up the tool named in the context, runs its maker and hands the new provider to the caller,
 * who owns it. No maker calls start() on what it builds. OpenCode events go through the hook that
 * any thread may use, Claude and Cursor get the immediate one, and the shell and Codex makers use
 * neither.
 */
#include "Services/StatusMonitor/StatusProviderRegistry.h"

#include "Services/StatusMonitor/Claude/ClaudeStatusProvider.h"
#include "Services/StatusMonitor/Codex/CodexStatusProvider.h"
#include "Services/StatusMonitor/Cursor/CursorDataProvider.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"
#include "Services/StatusMonitor/PaneRuntimeFiles.h"
#include "Services/StatusMonitor/ToolAgnosticDataProvider.h"

#include <utility>

namespace zenquil {

namespace {

StatusProviderRegistry::Built builtFrom(std::unique_ptr<StatusLineDataProvider> provider)
{
    // The provider can only be moved, so ownership passes through here into the result and on to
    // the caller of make().
    StatusProviderRegistry::Built built;
    built.provider = std::move(provider);
    return built;
}

PaneToolEvent::Activity activityOf(bool working)
{
    return working ? PaneToolEvent::Activity::Working : PaneToolEvent::Activity::Stopped;
}

} // namespace

StatusProviderRegistry StatusProviderRegistry::standard()
{
    StatusProviderRegistry registry;
    registry.add(Harness::Shell, [](const StatusProviderContext& context, const StatusProviderHooks&) {
        // The child shell expands $SHELL from the application's environment.
        return builtFrom(std::make_unique<ToolAgnosticDataProvider>(context.workingDirectory, QStringLiteral("$SHELL"),
                                                                    context.processStartTime));
    });
    registry.add(
        Harness::Claude,
        [](const StatusProviderContext& context, const StatusProviderHooks& hooks) {
            // The hook is passed on without a test, so it may be empty here; the Cursor maker
            // below tests its hook at each call instead.
            return builtFrom(std::make_unique<ClaudeStatusProvider>(context, hooks.onEventNow));
        },
        Traits{.needsRuntimeFiles = true});
    registry.add(
        Harness::Codex,
        [](const StatusProviderContext& context, const StatusProviderHooks&) {
            // The context arrives as const and belongs to the caller, so the changed path goes
            // into a copy.
            StatusProviderContext codex = context;
            const QString record =
                PaneRuntimeFiles::path(context.runtimeFolder, context.paneID, PaneRuntimeFiles::Kind::CodexSessionRecord);
            // With no path for this pane, the record path already in the context stays in force.
            if (!record.isEmpty())
                codex.codexHookRecordPath = record;
            return builtFrom(std::make_unique<CodexStatusProvider>(codex));
        },
        Traits{.needsRuntimeFiles = true});
    registry.add(Harness::OpenCode, [](const StatusProviderContext& context, const StatusProviderHooks& hooks) {
        auto client = std::make_shared<URLSessionOpenCodeClient>(context.opencodePort, context.opencodeEnvironment);
        auto provider = std::make_unique<OpenCodeStatusProvider>(context, std::move(client));
        // Holds its own copy of the hook, since the callbacks below outlive the hooks reference
        // passed to the maker. An empty hook turns every event into a no-op.
        const auto later = [onEvent = hooks.onEvent](const PaneToolEvent& event) {
            if (onEvent)
                onEvent(event);
        };
        provider->onActivityChanged = [later](bool working) {
            later(PaneToolEvent::activityChanged(Harness::OpenCode, activityOf(working)));
        };
        provider->onOpencodeStopped = [later](bool failed) {
            later(PaneToolEvent::turnEnded(Harness::OpenCode, failed));
        };
        provider->onSessionBound = [later](const QString& sessionID) {
            later(PaneToolEvent::sessionBound(Harness::OpenCode, sessionID));
        };
        provider->onPermissionReplied = [later] {
            later(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PermissionReplied));
        };
        provider->onPortRaceLost = [later] {
            later(PaneToolEvent::of(Harness::OpenCode, PaneToolEvent::Kind::PortRaceLost));
        };
        return builtFrom(std::move(provider));
    });
    registry.add(
        Harness::Cursor,
        [](const StatusProviderContext& context, const StatusProviderHooks& hooks) {
            auto provider = std::make_unique<CursorDataProvider>(context);
            // Runs the hook inside the provider's call, so the provider must report activity on
            // the GUI thread.
            provider->onActivityChanged = [now = hooks.onEventNow](bool working) {
                if (now)
                    now(PaneToolEvent::activityChanged(Harness::Cursor, activityOf(working)));
            };
            return builtFrom(std::move(provider));
        },
        Traits{.needsRuntimeFiles = true});
    return registry;
}

void StatusProviderRegistry::add(Harness harness, Maker maker, std::optional<Traits> traits)
{
    // An empty maker is ignored and leaves an earlier entry for the tool in place, so make() never
    // calls an empty function.
    if (!maker)
        return;
    makers_.insert(harness, std::move(maker));
    if (traits)
        traits_.insert(harness, *traits);
}

std::optional<StatusProviderRegistry::Built> StatusProviderRegistry::make(const StatusProviderContext& context,
                                                                          const StatusProviderHooks& hooks) const
{
    const auto found = makers_.constFind(context.harness);
    if (found == makers_.constEnd())
        return std::nullopt;
    // The maker runs anew on each call, so two calls for the same tool do not share an entry's
    // provider.
    Built built = found.value()(context, hooks);
    if (!built.provider)
        return std::nullopt;
    return built;
}

} // namespace zenquil
