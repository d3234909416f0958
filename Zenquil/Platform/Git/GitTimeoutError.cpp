/*
 * Carries the command and limit of a git run that was stopped, with its message built once at
 * construction so that what() can return a stable pointer.
 */
#include "Platform/Git/GitTimeoutError.h"

namespace zenquil {

// what_ has to be initialised last, because description() reads the two members before it.
GitTimeoutError::GitTimeoutError(QStringList arguments, std::chrono::milliseconds timeout)
    : arguments_(std::move(arguments))
    , timeout_(timeout)
    , what_(description().toStdString())
{
}

QString GitTimeoutError::description() const
{
    // 1500 ms reads "1.5" and 10000 ms reads "10". Both values go into one arg() call, so a "%1"
    // inside a git argument is not substituted.
    return QStringLiteral("git did not finish within %1 s: %2")
        .arg(QString::number(double(timeout_.count()) / 1000.0),
             (QStringList{QStringLiteral("git")} + arguments_).join(QLatin1Char(' ')));
}

} // namespace zenquil
