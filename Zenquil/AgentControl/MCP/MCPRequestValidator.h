#pragma once

#include "AgentControl/Server/AgentControlHTTPRequest.h"
#include "AgentControl/Server/AgentControlValidationContext.h"
#include "ZenquilMCPBridgeCore/MCPHTTPResponse.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zenquil {

// One check of an MCP transport's request pipeline: lets the request pass (nothing) or gives
// the answer that refuses it.
class MCPRequestValidator {
public:
    virtual ~MCPRequestValidator() = default;
    // transportSessionID: the session the transport serves, nothing before "initialize".
    virtual std::optional<MCPHTTPResponse> validate(const AgentControlHTTPRequest& request,
                                                    const AgentControlValidationContext& context,
                                                    const std::optional<QString>& transportSessionID) const = 0;
};

// Validators in order; the first answer is the pipeline's.
using MCPValidationPipeline = QList<std::shared_ptr<const MCPRequestValidator>>;

} // namespace zenquil
