#include "Workspace/PaneRelaunchSupport.h"

#include "Workspace/WorkspaceServices.h"

namespace zenquil {

std::shared_ptr<PaneRelaunchSupport> PaneRelaunchSupport::shared()
{
    return WorkspaceServices::relaunch();
}

} // namespace zenquil
