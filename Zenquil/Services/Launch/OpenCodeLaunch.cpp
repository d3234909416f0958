#include "Services/Launch/OpenCodeLaunch.h"

#include "Models/OpenCodeSessionID.h"
#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Services/Launch/OpenCodeLaunchPolicy.h"
#include "Services/Launch/OpenCodeServerPassword.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/BoolText.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"

namespace zenquil {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

SpanAttributes identityAttributes(const OpenCodeLaunch::Identity& identity)
{
    return {
        {QStringLiteral("pane.id"), Uuid::format(identity.paneID)},
        {QStringLiteral("pane.name"), identity.paneName},
        {QStringLiteral("tab.id"), Uuid::format(identity.tabID)},
        {QStringLiteral("tab.name"), identity.tabName},
    };
}

// The first `count` characters, never splitting a surrogate pair.
QString prefixOfCharacters(const QString& text, qsizetype count)
{
    qsizetype end = 0;
    for (qsizetype taken = 0; end < text.size() && taken < count; ++taken)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
    return text.first(end);
}

// The program and the network options only the application sets.
QStringList appArguments(std::optional<int> port)
{
    QStringList command{QStringLiteral("opencode"), QStringLiteral("--hostname"), kLoopback, QStringLiteral("--mdns"),
                        QStringLiteral("false")};
    if (port)
        command << QStringLiteral("--port") << QString::number(*port);
    return command;
}

} // namespace

QStringList OpenCodeLaunch::buildOpenCodeCommand(std::optional<int> port, const QStringList& extraArgs)
{
    return appArguments(port) + OpenCodeLaunchPolicy::sanitize(extraArgs);
}

QString OpenCodeLaunch::buildOpenCodeConfigContent()
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("share", "manual");
    writer.field("autoupdate", false);
    writer.key("permission");
    writer.beginObject();
    writer.field("*", "ask");
    writer.endObject();
    writer.endObject();
    return QString::fromUtf8(writer.take());
}

OpenCodeLaunch::Result OpenCodeLaunch::build(const Identity& identity, std::optional<int> port,
                                             const QStringList& extraArgs, const QMap<QString, QString>& extraEnvVars,
                                             const std::optional<QString>& resumeSessionID,
                                             const std::function<QString()>& generatePassword)
{
    TracingService& tracing = TracingService::shared();
    const SpanAttributes base = identityAttributes(identity);

    Result result;
    result.port = port;
    if (port) {
        SpanAttributes attributes = base;
        attributes.insert(QStringLiteral("port"), QString::number(*port));
        tracing.record(QStringLiteral("opencode.port.allocated"), attributes);
    } else {
        tracing.record(QStringLiteral("opencode.port_allocation.failed"), base);
    }

    QStringList overridden;
    for (const QString& name : OpenCodeLaunchPolicy::appControlledVariables()) {
        if (extraEnvVars.contains(name))
            overridden << name;
    }
    if (!overridden.isEmpty()) {
        overridden.sort();
        QMap<QString, QString> context = base;
        context.insert(QStringLiteral("overridden_keys"), overridden.join(QLatin1Char(',')));
        InvariantReporter::shared().violated(
            InvariantCatalog::get(InvariantCatalog::Rule::OpenCodeConfigContentAppControlled), context);
    }

    const QString configContent = buildOpenCodeConfigContent();
    const QString portText = port ? QString::number(*port) : QString();
    result.environmentEntries = {
        QStringLiteral("ZENQUIL_PANE_ID=") + Uuid::format(identity.paneID),
        QStringLiteral("ZENQUIL_OPENCODE_PORT=") + portText,
        QStringLiteral("OPENCODE_EXPERIMENTAL_EVENT_SYSTEM=true"),
        QStringLiteral("OPENCODE_CONFIG_CONTENT=") + configContent,
    };

    // Only the pane's own options are sanitised; the application's (network options, session)
    // are added after, never sanitised again. A session id goes along only in OpenCode's own
    // form, so it can neither be read as an option nor take one along.
    const QStringList sanitized = OpenCodeLaunchPolicy::sanitize(extraArgs);
    QStringList userArgs = sanitized;
    if (resumeSessionID && OpenCodeSessionID::isValid(*resumeSessionID)) {
        userArgs = QStringList{QStringLiteral("--session"), *resumeSessionID} + sanitized;
        SpanAttributes attributes = base;
        attributes.insert(QStringLiteral("session_id_prefix"), prefixOfCharacters(*resumeSessionID, 12));
        tracing.record(QStringLiteral("opencode.session.resumed"), attributes);
    }
    const bool hasSession = userArgs.contains(QStringLiteral("--session"));
    const bool hasContinue = userArgs.contains(QStringLiteral("--continue"));
    if (hasSession)
        result.environmentEntries << QStringLiteral("OPENCODE_DISABLE_PRUNE=true");

    // Without a password of the pane's own, the server would take commands from any local user.
    result.monitorEnvironment = extraEnvVars;
    if (!OpenCodeServerPassword::fromVariables(extraEnvVars)) {
        const QString password = generatePassword();
        result.serverPassword = password;
        result.environmentEntries << QLatin1String(OpenCodeServerPassword::kVariableName) + QLatin1Char('=') + password;
        result.monitorEnvironment.insert(QLatin1String(OpenCodeServerPassword::kVariableName), password);
    }

    result.commandArgs = appArguments(port) + userArgs;

    const QStringList& command = result.commandArgs;
    const bool hasHostname = command.contains(QStringLiteral("--hostname")) && command.contains(kLoopback);
    const bool hasMdnsOff = command.contains(QStringLiteral("--mdns")) && command.contains(QStringLiteral("false"));
    const bool policyHolds =
        hasHostname && hasMdnsOff && port && command.contains(QStringLiteral("--port")) && command.contains(portText);
    if (!policyHolds) {
        QMap<QString, QString> context = base;
        context.insert(QStringLiteral("has_hostname"), BoolText::of(hasHostname));
        context.insert(QStringLiteral("has_mdns_off"), BoolText::of(hasMdnsOff));
        context.insert(QStringLiteral("has_port"), BoolText::of(port.has_value()));
        InvariantReporter::shared().violated(InvariantCatalog::get(InvariantCatalog::Rule::OpenCodePortPolicy),
                                             context);
    }

    SpanAttributes built = base;
    built.insert(QStringLiteral("hostname"), kLoopback);
    built.insert(QStringLiteral("mdns"), QStringLiteral("false"));
    built.insert(QStringLiteral("has_port"), BoolText::of(port.has_value()));
    built.insert(QStringLiteral("has_session_arg"), BoolText::of(hasSession));
    built.insert(QStringLiteral("has_continue_flag"), BoolText::of(hasContinue));
    tracing.record(QStringLiteral("opencode.command.built"), built);

    SpanAttributes injected = base;
    injected.insert(QStringLiteral("bytes"), QString::number(configContent.toUtf8().size()));
    injected.insert(QStringLiteral("keys"), QStringLiteral("2"));
    tracing.record(QStringLiteral("opencode.config_content.injected"), injected);

    return result;
}

} // namespace zenquil
