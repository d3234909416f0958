/*
 * Carries a failed git call's arguments, status and error text, and derives one readable message
 * from them.
 */
#include "Platform/Git/GitCommandError.h"

#include "Support/TextTrim.h"

namespace zenquil {

// what_ is declared last, so description() reads members that are already set.
GitCommandError::GitCommandError(QStringList arguments, qint32 exitCode, QString standardError)
    : arguments_(std::move(arguments))
    , exitCode_(exitCode)
    , standardError_(std::move(standardError))
    , what_(description().toStdString())
{
}

QString GitCommandError::description() const
{
    const QString trimmed = TextTrim::whitespaceAndNewlines(standardError_);
    if (!trimmed.isEmpty())
        return trimmed;
    // Both values go into one arg call, so a "%1" inside a git argument is not replaced.
    return QStringLiteral("git exited with status %1: %2")
        .arg(QString::number(exitCode_), (QStringList{QStringLiteral("git")} + arguments_).join(QLatin1Char(' ')));
}

} // namespace zenquil
