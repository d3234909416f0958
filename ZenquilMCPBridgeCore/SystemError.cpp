#include "ZenquilMCPBridgeCore/SystemError.h"

#include <cstring>

namespace zenquil {

SystemError::SystemError(int errorNumber)
    : errorNumber_(errorNumber)
    , what_(describe(errorNumber).toUtf8())
{
}

QString SystemError::description() const
{
    return QString::fromUtf8(what_);
}

QString SystemError::describe(int errorNumber)
{
    // strerror() follows the locale; the bridge's failure line must not.
    if (const char* text = strerrordesc_np(errorNumber))
        return QString::fromUtf8(text);
    return QStringLiteral("Unknown error %1").arg(errorNumber);
}

} // namespace zenquil
