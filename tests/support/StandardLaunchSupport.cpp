#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Workspace/WorkspaceServices.h"

#include <memory>

namespace {

// Installed before any test runs; tests that need another one install it for their own scope.
[[maybe_unused]] const bool launcherInstalled = [] {
    zenquil::WorkspaceServices::installRelaunch(std::make_shared<zenquil::LauncherRelaunchSupport>());
    return true;
}();

} // namespace
