/*
 * Recognises an interface test run by looking for one exact, case-sensitive launch argument.
 */
#include "Services/Launch/UITestRun.h"

#include <QCoreApplication>

namespace zenquil {

bool UITestRun::isActive()
{
    // Needs the QCoreApplication to exist; Qt has no argument list before that.
    return isActive(QCoreApplication::arguments());
}

bool UITestRun::isActive(const QStringList& launchArguments)
{
    return launchArguments.contains(QStringLiteral("--uitesting"));
}

} // namespace zenquil
