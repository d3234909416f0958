#include "Services/StatusMonitor/StatusProviderRegistry.h"

#include "Services/StatusMonitor/Codex/CodexStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeStatusProvider.h"
#include "Services/StatusMonitor/OpenCode/URLSessionOpenCodeClient.h"
#include "Services/StatusMonitor/Cursor/CursorDataProvider.h"
#include "Services/StatusMonitor/ToolAgnosticDataProvider.h"

#include <utility>

namespace zenquil {

StatusProviderRegistry StatusProviderRegistry::standard()
{
    StatusProviderRegistry registry;
    registry.add(Harness::Shell, [](const StatusProviderContext& context, const StatusProviderHooks&) {
        Built built;
        // The child shell expands $SHELL from the application's environment.
        built.provider = std::make_unique<ToolAgnosticDataProvider>(context.workingDirectory, QStringLiteral("$SHELL"),
                                                                    context.processStartTime);
        return built;
    });
    registry.add(Harness::Codex, [](const StatusProviderContext& context, const StatusProviderHooks&) {
        return Built{std::make_unique<CodexStatusProvider>(context), nullptr, std::nullopt};
    });
    registry.add(Harness::OpenCode, [](const StatusProviderContext& context, const StatusProviderHooks& hooks) {
        auto client = std::make_shared<URLSessionOpenCodeClient>(context.opencodePort, context.opencodeEnvironment);
        auto provider = std::make_unique<OpenCodeStatusProvider>(context, std::move(client));
        provider->onActivityChanged = hooks.onOpenCodeActivityChanged;
        provider->onOpencodeStopped = hooks.onOpenCodeStopped;
        provider->onSessionBound = hooks.onOpenCodeSessionBound;
        provider->onPermissionReplied = hooks.onOpenCodePermissionReplied;
        provider->onPortRaceLost = hooks.onOpenCodePortRaceLost;
        Built built;
        built.provider = std::move(provider);
        return built;
    });
    registry.add(Harness::Cursor, [](const StatusProviderContext& context, const StatusProviderHooks& hooks) {
        auto provider = std::make_unique<CursorDataProvider>(context);
        provider->onActivityChanged = hooks.onCursorActivityChanged;
        Built built;
        built.cursorAttentionWatcher = provider.get();
        if (!provider->hookDirectoryPath().isEmpty())
            built.cursorHookDirectoryPath = provider->hookDirectoryPath();
        built.provider = std::move(provider);
        return built;
    });
    return registry;
}

void StatusProviderRegistry::add(Harness harness, Maker maker)
{
    if (harness == Harness::Claude || !maker)
        return;
    makers_.insert(harness, std::move(maker));
}

std::optional<StatusProviderRegistry::Built> StatusProviderRegistry::make(const StatusProviderContext& context,
                                                                          const StatusProviderHooks& hooks) const
{
    const auto found = makers_.constFind(context.harness);
    if (found == makers_.constEnd())
        return std::nullopt;
    Built built = found.value()(context, hooks);
    if (!built.provider)
        return std::nullopt;
    return built;
}

} // namespace zenquil
