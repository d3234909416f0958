#include "Workspace/PaneSetupLaunch.h"

namespace zenquil {

QCoro::Task<bool> PaneSetupLaunch::isInstalled(Harness, QString)
{
    co_return true;
}

QCoro::Task<void> PaneSetupLaunch::prepare(Harness, QMap<QString, QString>, AppSettings*)
{
    co_return;
}

} // namespace zenquil
