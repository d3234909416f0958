#include "Workspace/PaneRelaunchSupport.h"

#include "Workspace/WorkspaceServices.h"

#include <utility>

namespace zenquil {

std::shared_ptr<PaneRelaunchSupport> PaneRelaunchSupport::shared()
{
    return WorkspaceServices::relaunch();
}

std::shared_ptr<PaneRelaunchSupport> PaneRelaunchSupport::install(std::shared_ptr<PaneRelaunchSupport> support)
{
    return WorkspaceServices::installRelaunch(std::move(support));
}

} // namespace zenquil
