/*
 * Keeps the process-wide relaunch support behind one replaceable pointer, with a do-nothing
 * implementation in place until install() supplies another. shared() and install() both go through
 * slot(), and the pointer is never null, so callers can use the result without a check.
 */
#include "Models/PaneRelaunchSupport.h"

#include "Models/PaneStatusMonitor.h"

#include <utility>

namespace zenquil {

namespace {

class NoRelaunchSupport final : public PaneRelaunchSupport {
public:
    bool prepareAgentControl(Tab&, Pane&, TerminalController&, AppSettings*) override { return true; }
    void configureOpenCodeController(Tab&, Pane&, TerminalController&, const QStringList&,
                                     const QMap<QString, QString>&, const std::optional<QString>&) override
    {
    }
    std::unique_ptr<PaneStatusMonitor> makeStatusLineMonitor(Tab&, Pane&, const QString&, const QMap<QString, QString>&,
                                                             const QMap<QString, QString>&) override
    {
        return nullptr;
    }
    QStringList removingControlArguments(const QStringList& command, const Pane&) override { return command; }
    QStringList removingControlEnvironment(const QStringList& environment) override { return environment; }
    void removeCursorPlugin(const std::optional<QString>&) override {}
};

std::shared_ptr<PaneRelaunchSupport>& slot()
{
    // Created on first use, so it is ready even for a caller that runs during static
    // initialisation.
    static std::shared_ptr<PaneRelaunchSupport> current = std::make_shared<NoRelaunchSupport>();
    return current;
}

} // namespace

std::shared_ptr<PaneRelaunchSupport> PaneRelaunchSupport::shared()
{
    // Returns a copy of the pointer, so the caller's object stays alive if install() replaces it
    // meanwhile.
    return slot();
}

std::shared_ptr<PaneRelaunchSupport> PaneRelaunchSupport::install(std::shared_ptr<PaneRelaunchSupport> support)
{
    if (!support)
        support = std::make_shared<NoRelaunchSupport>();
    // Hands back the previous support, so a caller can restore it with a second install().
    return std::exchange(slot(), std::move(support));
}

} // namespace zenquil
