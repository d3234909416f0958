#pragma once

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

namespace zenquil {

class AgentControlRouter;

// The encoded "tools/list" result of each router, made once and shared by every session that
// answers through that router. A router's catalogue is fixed for its life and is the same for
// every scope, so the router alone is the key: a replaced router is a new entry, and entries
// of routers that are gone are dropped. Use it on one thread (the listener's).
class AgentControlToolListCache {
public:
    std::optional<QByteArray> find(const std::shared_ptr<AgentControlRouter>& router) const;
    void store(const std::shared_ptr<AgentControlRouter>& router, QByteArray encoded);

private:
    struct Entry {
        // Weak, so the cache keeps no router alive, and no later router at the same address
        // can be taken for it.
        std::weak_ptr<AgentControlRouter> router;
        QByteArray encoded;
    };
    static bool isRouter(const Entry& entry, const std::shared_ptr<AgentControlRouter>& router);

    QList<Entry> entries_;
};

} // namespace zenquil
