/*
 * Applies the wrapped admission rules to a request and turns a refusal into an MCP error response.
 * An empty result means no objection.
 */
#include "AgentControl/Service/AgentControlSessionValidator.h"

namespace zenquil {

AgentControlSessionValidator::AgentControlSessionValidator(AgentControlRequestValidator validator)
    : validator_(std::move(validator))
{
}

// The transport's own session ID is left unnamed because it is not used: the session being checked
// is the one in the context. The context is const, so the session ID is cleared on a copy.
std::optional<MCPHTTPResponse> AgentControlSessionValidator::validate(const AgentControlHTTPRequest& request,
                                                                      const AgentControlValidationContext& context,
                                                                      const std::optional<QString>&) const
{
    AgentControlValidationContext checked = context;
    // A session being opened is not bound yet.
    if (context.isInitializationRequest)
        checked.sessionID.reset();
    if (const std::optional<AgentControlHTTPRefusal> refusal = validator_.validate(request, checked))
        return answer(*refusal);
    return std::nullopt;
}

MCPHTTPResponse AgentControlSessionValidator::answer(const AgentControlHTTPRefusal& refusal)
{
    return MCPHTTPResponse::withError(refusal.status, MCPError::invalidRequest(refusal.text));
}

} // namespace zenquil
