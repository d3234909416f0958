#include "AgentControl/Injection/OpenCodeAgentControlAdapter.h"

#include "AgentControl/Injection/AgentControlHarnessInjectionError.h"
#include "Support/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace zenquil {

namespace {

const QLatin1String kConfigPrefix("OPENCODE_CONFIG_CONTENT=");

// Parses any JSON text, a bare value included. A failure throws with the byte offset only:
// the text may hold API keys and is never quoted.
QJsonValue parseConfiguration(const QByteArray& text)
{
    // Qt parses only an object or an array at the top level; the wrapping array lets a bare
    // value count as JSON (and then fail as "not an object").
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        const qint64 offset = error.error != QJsonParseError::NoError ? qint64(error.offset) - 1 : text.size();
        throw AgentControlHarnessInjectionError::invalidOpenCodeJSON(std::clamp<qint64>(offset, 0, text.size()));
    }
    return document.array().at(0);
}

} // namespace

AgentControlHarnessLaunchContext OpenCodeAgentControlAdapter::prepare(AgentControlHarnessLaunchContext context) const
{
    const auto invalid = [] { return AgentControlHarnessInjectionError::invalidConfiguration(Harness::OpenCode); };
    // The last entry of the name is the one the process gets.
    qsizetype index = context.environment.size() - 1;
    while (index >= 0 && !context.environment.at(index).startsWith(kConfigPrefix))
        --index;
    if (index < 0)
        throw invalid();

    const QJsonValue parsed = parseConfiguration(context.environment.at(index).mid(kConfigPrefix.size()).toUtf8());
    if (!parsed.isObject())
        throw invalid();
    QJsonObject configuration = parsed.toObject();
    QJsonObject servers;
    if (configuration.contains(QLatin1String("mcp"))) {
        const QJsonValue mcp = configuration.value(QLatin1String("mcp"));
        if (!mcp.isObject())
            throw invalid();
        servers = mcp.toObject();
    }

    QJsonObject entry;
    entry.insert(QLatin1String("type"), QStringLiteral("remote"));
    entry.insert(QLatin1String("url"), context.endpoint.toString());
    entry.insert(QLatin1String("headers"),
                 QJsonObject{{QLatin1String("Authorization"),
                              QStringLiteral("Bearer {env:") + context.tokenEnvironmentKey + QLatin1Char('}')}});
    entry.insert(QLatin1String("oauth"), false);
    entry.insert(QLatin1String("enabled"), true);
    servers.insert(QLatin1String("zenquil"), entry);
    configuration.insert(QLatin1String("mcp"), servers);

    const QByteArray json = JsonWriter::write(QJsonValue(configuration));
    if (json.isEmpty())
        throw invalid();
    context.environment[index] = kConfigPrefix + QString::fromUtf8(json);
    return context;
}

} // namespace zenquil
