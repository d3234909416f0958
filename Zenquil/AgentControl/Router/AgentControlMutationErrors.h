#pragma once

#include "AgentControl/MCP/MCPException.h"

#include <QString>

namespace zenquil {

// The three MCP errors a mutation tool answers with, each carrying one sentence.
struct AgentControlMutationErrors {
    // Scope denials, targets outside the caller's scope, conflicts.
    static MCPException invalidRequest(const QString& sentence)
    {
        return MCPException(MCPError::invalidRequest(sentence));
    }
    // Unknown tools, targets not found, bad values.
    static MCPException invalidParams(const QString& sentence)
    {
        return MCPException(MCPError::invalidParams(sentence));
    }
    // Everything else, persistence failures included.
    static MCPException internalError(const QString& sentence)
    {
        return MCPException(MCPError::internalError(sentence));
    }
};

} // namespace zenquil
