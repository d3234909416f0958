#pragma once

#include "AgentControl/Router/AgentControlArgumentReader.h"
#include "AgentControl/Router/AgentControlMutationContext.h"
#include "AgentControl/Router/AgentControlMutationResult.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace zenquil {

// How one mutation tool is run: its row in the tool catalogue (by name; description and
// schema live there), who may call it, and the operation over its decoded argument record.
// The router does the rest the same way for every tool.
struct AgentControlMutationTool {
    using Run = std::function<QCoro::Task<AgentControlMutationResult>(
        AgentControlMutationContext&, const std::optional<QJsonObject>&, const AgentControlSource&,
        const CancelToken&)>;

    QString name;
    bool requiresGlobal = false; // checked before the arguments are looked at
    bool writesSession = false;  // the session file is written after the change
    Run run;                     // decodes the arguments, then runs the operation

    // An operation that finishes without waiting.
    template <class Arguments>
    static AgentControlMutationTool immediate(const char* name, bool requiresGlobal,
                                              AgentControlMutationResult (*operation)(AgentControlMutationContext&,
                                                                                       const Arguments&,
                                                                                       const AgentControlSource&))
    {
        AgentControlMutationTool tool;
        tool.name = QString::fromLatin1(name);
        tool.requiresGlobal = requiresGlobal;
        tool.run = [operation](AgentControlMutationContext& context, const std::optional<QJsonObject>& arguments,
                               const AgentControlSource& source,
                               const CancelToken&) -> QCoro::Task<AgentControlMutationResult> {
            const Arguments record = AgentControlArgumentReader::decode<Arguments>(arguments);
            co_return operation(context, record, source);
        };
        return tool;
    }

    // An operation that suspends (worktrees resolved or removed) and resumes on the GUI thread;
    // it gets the call's cancellation (an MCP "notifications/cancelled").
    template <class Arguments>
    static AgentControlMutationTool waiting(const char* name, bool requiresGlobal, bool writesSession,
                                            QCoro::Task<AgentControlMutationResult> (*operation)(
                                                AgentControlMutationContext&, Arguments, AgentControlSource,
                                                CancelToken))
    {
        AgentControlMutationTool tool;
        tool.name = QString::fromLatin1(name);
        tool.requiresGlobal = requiresGlobal;
        tool.writesSession = writesSession;
        tool.run = [operation](AgentControlMutationContext& context, const std::optional<QJsonObject>& arguments,
                               const AgentControlSource& source,
                               const CancelToken& cancel) -> QCoro::Task<AgentControlMutationResult> {
            Arguments record = AgentControlArgumentReader::decode<Arguments>(arguments);
            QCoro::Task<AgentControlMutationResult> running = operation(context, std::move(record), source, cancel);
            co_return co_await std::move(running);
        };
        return tool;
    }
};

} // namespace zenquil
