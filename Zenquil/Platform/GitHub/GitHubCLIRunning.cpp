/*
 * Keeps the application's single `gh` runner behind one mutex, so any thread may read or replace
 * it.
 */
#include "Platform/GitHub/GitHubCLIRunning.h"

#include <mutex>
#include <utility>

namespace zenquil {

namespace {

struct SharedRunner {
    std::mutex mutex;
    std::shared_ptr<GitHubCLIRunning> runner;
};

SharedRunner& sharedRunner()
{
    static SharedRunner instance;
    return instance;
}

} // namespace

std::shared_ptr<GitHubCLIRunning> GitHubCLIRunning::shared()
{
    SharedRunner& s = sharedRunner();
    std::lock_guard lock(s.mutex);
    return s.runner;
}

std::shared_ptr<GitHubCLIRunning> GitHubCLIRunning::installShared(std::shared_ptr<GitHubCLIRunning> runner)
{
    SharedRunner& s = sharedRunner();
    std::lock_guard lock(s.mutex);
    // After the swap the parameter holds the previous runner, which is null on the first install.
    std::swap(s.runner, runner);
    return runner;
}

} // namespace zenquil
