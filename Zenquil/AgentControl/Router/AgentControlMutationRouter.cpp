/*
 * Runs a named mutation tool and turns every outcome into a JSON result, an MCP error or a
 * cancellation. callTool owns the arguments and the error handling, while dispatch does the work:
 * it checks the name, finds the tool in a table built once from all tool families, applies the
 * global-scope rule, awaits the operation, saves the session if needed and encodes the result.
 * Tools record their own success; callTool records the calls that end in an exception.
 */
#include "AgentControl/Router/AgentControlMutationRouter.h"

#include "AgentControl/Router/AgentControlArgumentError.h"
#include "AgentControl/Router/AgentControlHarnessTools.h"
#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "AgentControl/Router/AgentControlNotificationTools.h"
#include "AgentControl/Router/AgentControlPaneCreation.h"
#include "AgentControl/Router/AgentControlPaneTools.h"
#include "AgentControl/Router/AgentControlProfileTools.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "AgentControl/Router/AgentControlStatusLineTools.h"
#include "AgentControl/Router/AgentControlTabTools.h"
#include "AgentControl/Tools/AgentControlMutationToolCatalogue.h"
#include "Platform/Tracing/TracingService.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceServices.h"
#include "Workspace/WorkspaceSessionSaver.h"

#include <stdexcept>

namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

// The table is keyed by tool name and insert replaces an existing entry, so if two families used
// the same name the later one would win.
QHash<QString, AgentControlMutationTool> buildTable()
{
    QHash<QString, AgentControlMutationTool> table;
    const QList<QList<AgentControlMutationTool>> families = {
        AgentControlTabTools::tools(),
        AgentControlPaneCreation::tools(),
        AgentControlPaneTools::tools(),
        AgentControlProfileTools::tools(),
        AgentControlStatusLineTools::tools(),
        AgentControlNotificationTools::tools(),
        AgentControlHarnessTools::tools(),
    };
    for (const QList<AgentControlMutationTool>& family : families) {
        for (const AgentControlMutationTool& tool : family)
            table.insert(tool.name, tool);
    }
    return table;
}

// This runs after the operation, so throwing here reports a failed call but does not undo what the
// tool changed.
MCPToolCallResult mutationToolResult(const AgentControlMutationResult& result)
{
    const QByteArray json = result.toJson();
    if (json.isEmpty())
        throw std::runtime_error("The result could not be encoded as JSON.");
    return MCPToolCallResult::json(json);
}

} // namespace

// The context is given the member, not the parameter, which has been moved from by then. This
// relies on settingsWriter_ being declared before context_, and the writer must not be null
// because it is dereferenced here.
AgentControlMutationRouter::AgentControlMutationRouter(AppState& appState, AppSettings& appSettings,
                                                       std::shared_ptr<AgentControlSettingsWriter> settingsWriter,
                                                       TracingService& tracing)
    : appState_(appState)
    , settingsWriter_(std::move(settingsWriter))
    , tracing_(tracing)
    , context_(appState, appSettings, *settingsWriter_, tracing)
{
}

AgentControlMutationRouter::~AgentControlMutationRouter() = default;

void AgentControlMutationRouter::setPaneLaunch(std::shared_ptr<PaneSetupLaunch> launch)
{
    context_.setPaneLaunch(std::move(launch));
}

void AgentControlMutationRouter::setGitOptions(std::optional<GitCommandRunner::Options> options)
{
    context_.setGitOptions(std::move(options));
}

const QStringList& AgentControlMutationRouter::mutationNames()
{
    return AgentControlMutationToolCatalogue::mutationNames();
}

QList<AgentControlToolDefinition> AgentControlMutationRouter::tools() const
{
    return AgentControlMutationToolCatalogue::tools();
}

const QHash<QString, AgentControlMutationTool>& AgentControlMutationRouter::runnableTools()
{
    // Built on the first call and constant afterwards, so references and iterators into it stay
    // valid, also across a suspended call.
    static const QHash<QString, AgentControlMutationTool> table = buildTable();
    return table;
}

// The parameters are taken by value so that they live in this coroutine's frame; dispatch only
// refers to them and may suspend.
QCoro::Task<MCPToolCallResult> AgentControlMutationRouter::callTool(QString name, std::optional<QJsonObject> arguments,
                                                                    AgentControlSource source, CancelToken cancel)
{
    QString description;
    try {
        // The co_await has to be inside the try block, since exceptions from dispatch surface at
        // this point.
        co_return co_await dispatch(name, arguments, source, cancel);
    } catch (const Cancelled&) {
        context_.record(AgentControlMutationContext::spanAttributes(name, QStringLiteral("cancelled"), source));
        throw;
    } catch (const MCPException&) {
        // An MCP error already has the code and sentence meant for the caller, so it is recorded
        // and rethrown unchanged. The handlers below only collect a description for the shared
        // ending after the try block.
        context_.record(AgentControlMutationContext::spanAttributes(name, QStringLiteral("rejected"), source));
        throw;
    } catch (const AgentControlArgumentError& error) {
        description = error.description();
    } catch (const std::exception& error) {
        description = QString::fromUtf8(error.what());
    } catch (...) {
        description = QStringLiteral("The mutation failed.");
    }
    context_.record(AgentControlMutationContext::spanAttributes(name, QStringLiteral("failed"), source));
    // The exception text may be of any length, so it is cut to 200 visible characters before it
    // goes to the caller.
    throw Errors::internalError(AgentControlMutationContext::truncatedDescription(description));
}

QCoro::Task<MCPToolCallResult> AgentControlMutationRouter::dispatch(const QString& name,
                                                                    const std::optional<QJsonObject>& arguments,
                                                                    const AgentControlSource& source,
                                                                    const CancelToken& cancel)
{
    cancel.throwIfCancelled();
    // Two lookups give two answers: a name outside the catalogue is a bad parameter, while a
    // catalogued name with no entry in the table is reported as unavailable.
    if (!mutationNames().contains(name))
        throw Errors::invalidParams(QStringLiteral("Unknown Zenquil mutation tool"));
    const auto& table = runnableTools();
    const auto tool = table.constFind(name);
    if (tool == table.constEnd())
        throw Errors::internalError(name + QStringLiteral(" is not available in this version"));
    // Checked before run, so a caller without global scope gets the scope error even if its
    // arguments are also bad.
    if (tool->requiresGlobal)
        context_.requireGlobal(source, name);
    const AgentControlMutationResult result = co_await tool->run(context_, arguments, source, cancel);
    // Reached only when the operation returned without throwing, whatever status its result
    // carries. If no session saver is installed, the save is skipped and the call still succeeds.
    if (tool->writesSession) {
        if (const auto saver = WorkspaceServices::sessionSaver())
            saver->save(appState_);
    }
    co_return mutationToolResult(result);
}

} // namespace zenquil
