#pragma once

#include <QStringList>

namespace zenquil {

// Interface test runs: started with the launch argument "--uitesting" as a whole element.
class UITestRun {
public:
    UITestRun() = delete;

    static bool isActive();
    // A launch argument that merely begins with the flag does not count.
    static bool isActive(const QStringList& launchArguments);
};

} // namespace zenquil
