#include "Workspace/PaneRelaunchSupport.h"

#include "Workspace/PaneStatusMonitor.h"

#include <QProcessEnvironment>

#include <utility>

namespace zenquil {

namespace {

// Until the application installs its launcher nothing is launched: panes keep what they have.
class UnlaunchedRelaunchSupport final : public PaneRelaunchSupport {
public:
    bool prepareAgentControl(Tab&, Pane&, TerminalController&, AppSettings*) override { return true; }
    void configureOpenCodeController(Tab&, Pane&, TerminalController&, const QStringList&,
                                     const QMap<QString, QString>&, const std::optional<QString>&) override
    {
    }
    std::unique_ptr<PaneStatusMonitor> makeStatusLineMonitor(Tab&, Pane&, const QString&,
                                                             const QMap<QString, QString>&,
                                                             const QMap<QString, QString>&) override
    {
        return nullptr;
    }
    QStringList removingControlArguments(const QStringList& command, const Pane&) override { return command; }
    QStringList removingControlEnvironment(const QStringList& environment) override { return environment; }
    void removeCursorPlugin(const std::optional<QString>&) override {}
    QStringList hostEnvironment() override { return QProcessEnvironment::systemEnvironment().toStringList(); }
    std::optional<QString> shell(AppSettings*) override { return std::nullopt; }
    void applyToolLaunch(Tab&, Pane&, TerminalController&, const QString&, const QStringList&,
                         const QMap<QString, QString>&) override
    {
    }
    std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>&, const PaneLaunchRequest&) override { return nullptr; }
};

std::shared_ptr<PaneRelaunchSupport>& slot()
{
    static std::shared_ptr<PaneRelaunchSupport> current = std::make_shared<UnlaunchedRelaunchSupport>();
    return current;
}

} // namespace

std::shared_ptr<PaneRelaunchSupport> PaneRelaunchSupport::shared()
{
    return slot();
}

std::shared_ptr<PaneRelaunchSupport> PaneRelaunchSupport::install(std::shared_ptr<PaneRelaunchSupport> support)
{
    if (!support)
        support = std::make_shared<UnlaunchedRelaunchSupport>();
    return std::exchange(slot(), std::move(support));
}

} // namespace zenquil
