/*
 * Prepares an agent launch in three stages: strip the leftovers of an earlier launch, register a
 * credential, and let an adapter complete the command line and environment. The stripped copies
 * are kept apart from the context the adapter fills, so a failed attempt can fall back on them. A
 * launch ends as disabled, injected, or, through the single catch block, fallback or failed, and
 * each end records one span. What removingControlArguments recognises must match what the adapters
 * append, or repeated launches would pile up old flags.
 */
#include "AgentControl/Injection/AgentControlHarnessInjection.h"

#include "AgentControl/Injection/AgentControlHarnessInjectionError.h"
#include "AgentControl/Injection/ClaudeAgentControlAdapter.h"
#include "AgentControl/Injection/CodexAgentControlAdapter.h"
#include "AgentControl/Injection/CursorAgentControlAdapter.h"
#include "AgentControl/Injection/CursorAgentControlPlugin.h"
#include "AgentControl/Injection/OpenCodeAgentControlAdapter.h"
#include "AgentControl/Server/AgentControlAuthorizationFailure.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Service/AgentControlServiceError.h"
#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "ZenquilMCPBridgeCore/MCPBridgeEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace zenquil {

namespace {

using ControlForm = HarnessFacts::AgentControlForm;

// Limits the error text in the span; a refused outcome still carries the whole message.
constexpr qsizetype kMaxErrorLength = 200;

// Asks the known error types for their own text first and falls back to what(), read as UTF-8, for
// the rest. The pointer form of dynamic_cast gives null on a mismatch instead of throwing.
QString describe(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const AgentControlHarnessInjectionError*>(&error))
        return failure->description();
    if (const auto* failure = dynamic_cast<const AgentControlServiceError*>(&error))
        return failure->message();
    if (const auto* failure = dynamic_cast<const AgentControlAuthorizationFailure*>(&error))
        return failure->message();
    return QString::fromUtf8(error.what());
}

// The file test matters because a directory can carry the execute permission too.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The value of "--plugin-dir=<path>", or nothing for any other argument.
std::optional<QString> joinedPluginDirectory(const QString& argument)
{
    // "--plugin-dir=/a" gives "/a" and "--plugin-dir=" gives an empty string, while "--plugin-dir"
    // alone gives nothing, as its value is the next argument.
    static const QLatin1String prefix("--plugin-dir=");
    if (!argument.startsWith(prefix))
        return std::nullopt;
    return argument.mid(prefix.size());
}

} // namespace

AgentControlHarnessInjection::BridgeSearch AgentControlHarnessInjection::BridgeSearch::application()
{
    // Qt returns an empty path while no application object exists; both folders then stay absent
    // and findBridge finds nothing.
    const QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty())
        return {};
    return {folder, folder};
}

// The tracing service and the reporter are held by reference and must outlive this object; the
// agent service is held weakly and may go away earlier.
AgentControlHarnessInjection::AgentControlHarnessInjection(std::weak_ptr<AgentControlService> service,
                                                           BridgeSearch bridgeSearch, TracingService& tracing,
                                                           InvariantReporter& invariants)
    : service_(std::move(service))
    , bridgeSearch_(std::move(bridgeSearch))
    , tracing_(tracing)
    , invariants_(invariants)
{
}

std::optional<QString> AgentControlHarnessInjection::findBridge() const
{
    // The disk is looked at on each call, so a bridge put in place later is found by the next
    // launch. A first candidate that exists but cannot be executed does not end the search.
    if (bridgeSearch_.bundleDirectory && !bridgeSearch_.bundleDirectory->isEmpty()) {
        const QString candidate = *bridgeSearch_.bundleDirectory + QLatin1Char('/')
                                  + QLatin1String(MCPBridgeEnvironment::bundledExecutableRelativePath);
        if (isExecutableFile(candidate))
            return candidate;
    }
    if (bridgeSearch_.executableDirectory && !bridgeSearch_.executableDirectory->isEmpty()) {
        const QString candidate = *bridgeSearch_.executableDirectory + QLatin1Char('/')
                                  + QLatin1String(MCPBridgeEnvironment::executableName);
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

AgentControlLaunchInjection::Outcome AgentControlHarnessInjection::prepare(const Request& request)
{
    const Harness harness = request.harness;
    // An absent command stays absent and is not turned into an empty list, so the caller can tell
    // the two apart in the outcome.
    std::optional<QStringList> arguments;
    if (request.commandArgs)
        arguments = removingControlArguments(*request.commandArgs, harness);
    const QStringList environment = removingControlEnvironment(request.environment);
    // Serves the span alone and changes nothing in the launch. For Cursor it is false when there
    // is no command; for other tools it stays absent.
    std::optional<bool> approveMCPs;
    if (harness == Harness::Cursor)
        approveMCPs = arguments && arguments->contains(QStringLiteral("--approve-mcps"));

    // Locked once for the whole call, so the service that registers the credential is still there
    // for the catch block to revoke it.
    const std::shared_ptr<AgentControlService> service = service_.lock();
    // The settings test also guards the dereference below, where they supply the scope of the
    // credential.
    if (harness == Harness::Shell || !request.injectionEnabled || !request.settings) {
        CursorAgentControlPlugin::remove(CursorAgentControlPlugin::directory(request.paneID));
        // Quietly: the pane merely starts without Agent Control.
        if (service)
            service->revoke(request.paneID, std::nullopt, std::nullopt, std::nullopt);
        recordPreparation(request, QStringLiteral("disabled"), approveMCPs, std::nullopt);
        return Outcome::prepared({arguments, environment, std::nullopt});
    }

    const AgentControlSource source{request.paneID, request.paneName, request.tabID, request.tabName,
                                    request.settings->agentControlScope()};
    try {
        std::optional<QString> bridge;
        if (harness == Harness::Cursor) {
            // Looked up before the credential is registered, so a missing bridge costs no
            // registration. The throw lands in the catch block below and becomes a Cursor
            // fallback.
            bridge = findBridge();
            if (!bridge) {
                invariants_.violated(InvariantCatalog::get(InvariantCatalog::Rule::CursorAgentControlBridgeAvailable),
                                     {{QStringLiteral("pane_id"), Uuid::format(request.paneID)},
                                      {QStringLiteral("path"), QStringLiteral("<unresolved>")}});
                throw AgentControlHarnessInjectionError::invalidConfiguration(Harness::Cursor);
            }
        }
        if (!service)
            throw AgentControlServiceError::unavailable();
        const AgentControlCredential credential = service->registerCredential(source);

        AgentControlHarnessLaunchContext context;
        context.endpoint = credential.endpoint;
        context.tokenEnvironmentKey = QLatin1String(MCPBridgeEnvironment::tokenKey);
        // Adapters append to a list, so an absent command becomes an empty one here; the
        // distinction is restored after they ran.
        context.commandArguments = arguments.value_or(QStringList());
        context.environment = environment;
        context.environment << QLatin1String(MCPBridgeEnvironment::tokenKey) + QLatin1Char('=') + credential.bearerToken;
        if (harness == Harness::Cursor)
            context.environment << QLatin1String(MCPBridgeEnvironment::endpointKey) + QLatin1Char('=')
                                       + credential.endpoint.toString();
        context.paneID = request.paneID;
        context.cursorBridgeExecutable = bridge;

        // Each form of handing over the endpoint has its adapter.
        switch (HarnessFacts::of(harness).agentControl) {
        case ControlForm::MCPConfigFile: context = ClaudeAgentControlAdapter().prepare(std::move(context)); break;
        case ControlForm::ConfigOverrides: context = CodexAgentControlAdapter().prepare(std::move(context)); break;
        case ControlForm::PluginDirectory: context = CursorAgentControlAdapter().prepare(std::move(context)); break;
        case ControlForm::ConfigEnvironment: context = OpenCodeAgentControlAdapter().prepare(std::move(context)); break;
        // The credential is already registered at this point; throwing leads to the catch block,
        // which revokes it.
        case ControlForm::None: throw AgentControlHarnessInjectionError::unsupported(harness);
        }

        recordPreparation(request, QStringLiteral("injected"), approveMCPs, std::nullopt);
        // A request without a command gets none back, even if the adapter appended arguments; such
        // a launch receives just the environment and the plugin folder.
        std::optional<QStringList> prepared;
        if (request.commandArgs)
            prepared = context.commandArguments;
        return Outcome::prepared({prepared, context.environment, context.cursorPluginDirectory});
    } catch (const std::exception& error) {
        const QString message = describe(error);
        // The folder follows from the pane's id alone, so it can be removed without knowing how
        // far the attempt got.
        CursorAgentControlPlugin::remove(CursorAgentControlPlugin::directory(request.paneID));
        // Whatever this attempt registered must not outlive it.
        if (service)
            service->revoke(request.paneID, request.paneName, request.tabID, request.tabName);
        if (harness == Harness::Cursor) {
            recordPreparation(request, QStringLiteral("fallback"), approveMCPs, message);
            // Hands back the stripped copies made at the top, not the context, so neither the
            // token nor an adapter's flags from the failed attempt reach the agent.
            return Outcome::prepared({arguments, environment, std::nullopt});
        }
        recordPreparation(request, QStringLiteral("failed"), std::nullopt, message);
        return Outcome::refused(message);
    }
}

QStringList AgentControlHarnessInjection::removingControlArguments(const QStringList& command, Harness harness) const
{
    // A flag in the last position has no value and stays.
    const ControlForm form = HarnessFacts::of(harness).agentControl;
    // Decides by flag and value together, so the user's own uses of the same flag survive. For the
    // override form, "-c mcp_servers.zenquil.enabled=true -c model=x" loses the first pair and
    // keeps the second.
    const auto dropsPair = [form](const QString& flag, const QString& value) {
        switch (form) {
        case ControlForm::PluginDirectory:
            return flag == QLatin1String("--plugin-dir") && CursorAgentControlPlugin::isAppOwned(value);
        case ControlForm::ConfigOverrides:
            return flag == QLatin1String("-c") && value.startsWith(QLatin1String("mcp_servers.zenquil."));
        case ControlForm::MCPConfigFile:
            // The server name sits inside the JSON value, so it is looked for anywhere in the text
            // and not at its start.
            return flag == QLatin1String("--mcp-config") && value.contains(QLatin1String("zenquil"));
        // These forms have no flags to recognise, so the command comes back unchanged.
        case ControlForm::ConfigEnvironment:
        case ControlForm::None: return false;
        }
        return false;
    };
    QStringList kept;
    kept.reserve(command.size());
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QString& argument = command.at(i);
        if (i + 1 < command.size() && dropsPair(argument, command.at(i + 1))) {
            // Steps over the value, and the loop's own increment steps over the flag: a pair at 2
            // and 3 continues at 4.
            ++i;
            continue;
        }
        if (form == ControlForm::PluginDirectory) {
            // The joined form holds flag and value in one argument, so it is recognised in the
            // last position too, where the pair test cannot apply.
            const std::optional<QString> joined = joinedPluginDirectory(argument);
            if (joined && CursorAgentControlPlugin::isAppOwned(*joined))
                continue;
        }
        kept << argument;
    }
    return kept;
}

void AgentControlHarnessInjection::removeCursorPluginDirectory(const std::optional<QString>& directory)
{
    CursorAgentControlPlugin::remove(directory);
}

void AgentControlHarnessInjection::recordPreparation(const Request& request, const QString& result,
                                                     std::optional<bool> approveMCPs,
                                                     const std::optional<QString>& error)
{
    SpanAttributes attributes{
        {QStringLiteral("pane.id"), Uuid::format(request.paneID)},
        {QStringLiteral("pane.name"), request.paneName},
        {QStringLiteral("tab.id"), Uuid::format(request.tabID)},
        {QStringLiteral("tab.name"), request.tabName},
        {QStringLiteral("harness"), harnessRawValue(request.harness)},
        {QStringLiteral("result"), result},
    };
    // Cut to the first 200 UTF-16 units; a shorter text is kept whole.
    if (error)
        attributes.insert(QStringLiteral("error"), error->left(kMaxErrorLength));
    // A refused launch carries neither Cursor attribute.
    if (request.harness == Harness::Cursor && result != QLatin1String("failed")) {
        // Set for a disabled or fallback launch as well, so it does not show that a bridge was
        // started; the result attribute tells that apart.
        attributes.insert(QStringLiteral("transport"), QStringLiteral("stdio_bridge"));
        if (approveMCPs)
            attributes.insert(QStringLiteral("approve_mcps"), *approveMCPs ? QStringLiteral("true") : QStringLiteral("false"));
    }
    tracing_.record(QStringLiteral("agent_control.harness.prepare"), attributes);
}

} // namespace zenquil
