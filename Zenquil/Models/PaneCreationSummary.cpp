/*
 * Builds the two header texts from the same four fields: title() gives the total of what is
 * switched on, and detail() breaks it down.
 */
#include "Models/PaneCreationSummary.h"

namespace zenquil {

namespace {

constexpr qsizetype listedFlagCount = 3;

} // namespace

QString PaneCreationSummary::title() const
{
    const qsizetype total = enabledFlags.size() + enabledEnvVarNames.size();
    if (total == 1)
        return QStringLiteral("1 option configured");
    if (total > 1)
        return QString::number(total) + QStringLiteral(" options configured");
    // Reached only with nothing switched on. One count is widened to 64 bits before the addition,
    // so two large int values cannot overflow.
    if (qint64(hiddenOptionCount) + hiddenEnvVarCount > 0)
        return QStringLiteral("Configure options for this pane");
    return QStringLiteral("No pane-specific options");
}

QString PaneCreationSummary::detail() const
{
    QStringList parts;
    if (!enabledFlags.isEmpty())
        parts.append(enabledFlags.mid(0, listedFlagCount).join(QStringLiteral(", ")));
    if (enabledEnvVarNames.size() == 1)
        parts.append(QStringLiteral("1 environment variable"));
    else if (enabledEnvVarNames.size() > 1)
        parts.append(QString::number(enabledEnvVarNames.size()) + QStringLiteral(" environment variables"));
    // The flags that the first part cut off: with 5 enabled, 3 are named there and this part reads
    // "2 more flags", after the variable count.
    if (enabledFlags.size() > listedFlagCount)
        parts.append(QString::number(enabledFlags.size() - listedFlagCount) + QStringLiteral(" more flags"));
    const qint64 hidden = qint64(hiddenOptionCount) + hiddenEnvVarCount;
    if (hidden > 0)
        parts.append(QString::number(hidden) + QStringLiteral(" more available"));
    if (parts.isEmpty())
        return QStringLiteral("Choose CLI flags, MCP servers, or environment variables.");
    return parts.join(QStringLiteral(" \u2022 "));
}

} // namespace zenquil
