#pragma once

#include <QString>

#include <memory>

namespace zenquil {

class AgentControlRouter;
class AgentControlTokenStore;
class AgentControlToolListCache;
class MCPHopContext;
class MCPServer;

// The five request handlers of an Agent Control session: the resource and tool lists, and
// reading a resource and calling a tool as the session's caller. Each keeps the router of the
// moment the session opened (possibly none: empty lists, and reads and calls refused). The
// caller is looked up in the token store for every read and call, so a scope change reaches
// the next one, and a session whose binding is gone is refused.
struct AgentControlSessionHandlers {
    struct Threads {
        std::shared_ptr<MCPHopContext> gui;  // where the router runs
        std::shared_ptr<MCPHopContext> http; // where the session runs
    };

    // The tool list is taken from the router once and then answered from toolLists, on the
    // session's thread.
    static void install(MCPServer& server, std::shared_ptr<AgentControlRouter> router,
                        std::shared_ptr<AgentControlTokenStore> tokenStore, QString sessionID, Threads threads,
                        std::shared_ptr<AgentControlToolListCache> toolLists);
};

} // namespace zenquil
