#include "Services/Launch/LauncherRelaunchSupport.h"
#include "Workspace/WorkspaceServices.h"

#include <memory>
#include <utility>

namespace {

// Installed before any test runs; tests that need another one install it for their own scope.
[[maybe_unused]] const bool launcherInstalled = [] {
    zenquil::WorkspaceServices::Set services = zenquil::WorkspaceServices::current();
    services.relaunch = std::make_shared<zenquil::LauncherRelaunchSupport>();
    zenquil::WorkspaceServices::install(std::move(services));
    return true;
}();

} // namespace
