#include "Services/Launch/PaneLaunchServices.h"

#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"

namespace zenquil {

namespace {

class StandInMonitor final : public PaneLaunchMonitor {
public:
    explicit StandInMonitor(const PaneMonitorParameters& parameters)
        : harness_(parameters.harness)
        , folder_(PrivateRuntimeFolder::path())
        , id_(Uuid::format(parameters.paneID))
    {
    }

    Harness harness() const override { return harness_; }
    void start() override {}
    void stop() override
    {
        onOpencodeStopped = nullptr;
        onOpencodePermissionReplied = nullptr;
    }
    CursorAttentionWatcher* cursorAttentionWatcher() override { return nullptr; }

    QString settingsFilePath() const override { return file("zenquil-settings-", ".json"); }
    QString codexHookScriptFilePath() const override { return file("zenquil-codex-hook-", ".py"); }
    QString codexHookRecordFilePath() const override { return file("zenquil-codex-session-", ".json"); }
    void writeCodexHookScript() override {}
    std::optional<QString> cursorHookDirectoryPath() const override { return std::nullopt; }

private:
    QString file(const char* prefix, const char* suffix) const
    {
        return folder_ + QLatin1String(prefix) + id_ + QLatin1String(suffix);
    }

    Harness harness_;
    QString folder_;
    QString id_;
};

class StandInMonitorFactory final : public PaneMonitorFactory {
public:
    std::unique_ptr<PaneLaunchMonitor> makeMonitor(const PaneMonitorParameters& parameters) override
    {
        return std::make_unique<StandInMonitor>(parameters);
    }
};

class StandInInjection final : public AgentControlLaunchInjection {
public:
    Outcome prepare(const Request& request) override
    {
        return Outcome::prepared({request.commandArgs, removingControlEnvironment(request.environment), std::nullopt});
    }
    QStringList removingControlArguments(const QStringList& command, Harness) const override { return command; }
    void removeCursorPluginDirectory(const std::optional<QString>&) override {}
};

template <class Service, class StandIn>
struct Slot {
    std::shared_ptr<Service> current = std::make_shared<StandIn>();

    std::shared_ptr<Service> install(std::shared_ptr<Service> service)
    {
        std::shared_ptr<Service> previous = std::move(current);
        current = service ? std::move(service) : std::make_shared<StandIn>();
        return previous;
    }
};

Slot<PaneMonitorFactory, StandInMonitorFactory>& monitorSlot()
{
    static Slot<PaneMonitorFactory, StandInMonitorFactory> slot;
    return slot;
}

Slot<AgentControlLaunchInjection, StandInInjection>& injectionSlot()
{
    static Slot<AgentControlLaunchInjection, StandInInjection> slot;
    return slot;
}

} // namespace

std::shared_ptr<PaneMonitorFactory> PaneLaunchServices::monitors()
{
    return monitorSlot().current;
}

std::shared_ptr<AgentControlLaunchInjection> PaneLaunchServices::agentControl()
{
    return injectionSlot().current;
}

std::shared_ptr<PaneMonitorFactory> PaneLaunchServices::installMonitors(std::shared_ptr<PaneMonitorFactory> factory)
{
    return monitorSlot().install(std::move(factory));
}

std::shared_ptr<AgentControlLaunchInjection> PaneLaunchServices::installAgentControl(
    std::shared_ptr<AgentControlLaunchInjection> injection)
{
    return injectionSlot().install(std::move(injection));
}

} // namespace zenquil
