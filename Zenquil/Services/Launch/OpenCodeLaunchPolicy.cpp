#include "Services/Launch/OpenCodeLaunchPolicy.h"

namespace zenquil {

const QStringList& OpenCodeLaunchPolicy::controlledFlags()
{
    static const QStringList flags{QStringLiteral("--hostname"), QStringLiteral("--mdns"),
                                   QStringLiteral("--mdns-domain"), QStringLiteral("--port")};
    return flags;
}

const QStringList& OpenCodeLaunchPolicy::appControlledVariables()
{
    static const QStringList names{QStringLiteral("OPENCODE_CONFIG_CONTENT"), QStringLiteral("OPENCODE_PERMISSION"),
                                   QStringLiteral("OPENCODE_EXPERIMENTAL_EVENT_SYSTEM"),
                                   QStringLiteral("OPENCODE_DISABLE_PRUNE")};
    return names;
}

QStringList OpenCodeLaunchPolicy::sanitize(const QStringList& arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QStringView name(argument);
        while (name.startsWith(QLatin1Char('=')))
            name = name.sliced(1);
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0)
            name = name.first(equals);
        if (!controlledFlags().contains(name)) {
            kept << argument;
            continue;
        }
        const bool hasInlineValue = argument.contains(QLatin1Char('='));
        if (!hasInlineValue && i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1String("--")))
            ++i;
    }
    return kept;
}

} // namespace zenquil
