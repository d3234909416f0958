/*
 * Opts out of Qt's shared-memory images through the environment; the first method's result goes to
 * the second, which undoes it.
 */
#include "Views/X11BackingStoreChoice.h"

#include <QtGlobal>

namespace zenquil {

bool X11BackingStoreChoice::chooseBeforeApplication()
{
    if (qEnvironmentVariableIsSet(kVariable))
        return false;
    qputenv(kVariable, "1");
    return true;
}

void X11BackingStoreChoice::settleAfterApplication(bool setHere)
{
    if (setHere)
        qunsetenv(kVariable);
}

} // namespace zenquil
