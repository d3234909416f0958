#pragma once

#include "AgentControl/MCP/MCPRequestValidator.h"
#include "AgentControl/Server/AgentControlRequestValidator.h"

namespace zenquil {

// The admission checks again, as the first step of every session transport's pipeline:
// the request was already admitted and counted, so nothing is counted here.
class AgentControlSessionValidator final : public MCPRequestValidator {
public:
    explicit AgentControlSessionValidator(AgentControlRequestValidator validator);

    std::optional<MCPHTTPResponse> validate(const AgentControlHTTPRequest& request,
                                            const AgentControlValidationContext& context,
                                            const std::optional<QString>& transportSessionID) const override;

    // The answer of a refusal: its status with an invalid-request error.
    static MCPHTTPResponse answer(const AgentControlHTTPRefusal& refusal);

private:
    AgentControlRequestValidator validator_;
};

} // namespace zenquil
