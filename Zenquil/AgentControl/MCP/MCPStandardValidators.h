#pragma once

#include "AgentControl/MCP/MCPRequestValidator.h"

#include <memory>

namespace zenquil {

// The transport's standard checks of MCP streamable HTTP, each answering with its own text:
//   accept           POST must accept "application/json" and "text/event-stream", GET the
//                    event stream                                                   406
//   content type     a POST's media type must be "application/json"                 415
//   protocol version a given "MCP-Protocol-Version" must be supported (not checked
//                    on "initialize")                                               400
//   session          the "MCP-Session-Id" header must name the transport's session
//                    (not checked on "initialize")                                  400 / 404
struct MCPStandardValidators {
    static std::shared_ptr<const MCPRequestValidator> accept();
    static std::shared_ptr<const MCPRequestValidator> contentType();
    static std::shared_ptr<const MCPRequestValidator> protocolVersion();
    static std::shared_ptr<const MCPRequestValidator> session();
};

} // namespace zenquil
