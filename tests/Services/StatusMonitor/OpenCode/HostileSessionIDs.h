#pragma once

#include <QString>

#include <vector>

namespace zenquil::testing {

struct NamedSessionID {
    const char* name;
    QString id;
};

// Session ids a damaged session file or a hostile server could hand over, none in OpenCode's
// form: options that would change or swallow the pane's own arguments, and text of any size.
inline std::vector<NamedSessionID> hostileOpenCodeSessionIDs()
{
    return {
        {"an option", QStringLiteral("--port")},
        {"an option with a value", QStringLiteral("--port=1")},
        {"another address", QStringLiteral("--hostname=0.0.0.0")},
        {"mDNS on", QStringLiteral("--mdns=true")},
        {"a short option", QStringLiteral("-x")},
        {"help", QStringLiteral("--help")},
        {"200 KB", QStringLiteral("ses_") + QString(200 * 1024, u'a')},
        {"past the length bound", QStringLiteral("ses_") + QString(61, u'a')},
        {"with spaces", QStringLiteral("ses_abc --port 1")},
        {"with a newline", QStringLiteral("ses_abc\n--port=1")},
        {"a path", QStringLiteral("ses_../../x")},
        {"the prefix alone", QStringLiteral("ses_")},
        {"empty", QString()},
        {"no prefix", QStringLiteral("d7b17785bffe1H9dF1WpyKi4db")},
        {"a dash inside", QStringLiteral("ses_abc-def")},
        {"a letter outside ASCII", QStringLiteral("ses_abc\u00e9")},
    };
}

// As OpenCode 1.19.5 makes them: "ses_", 12 hex digits, 14 base62 ones.
inline QString realOpenCodeSessionID() { return QStringLiteral("ses_d7b17785bffe1H9dF1WpyKi4db"); }

} // namespace zenquil::testing
