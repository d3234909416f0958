#include "AgentControl/MCP/MCPHopContext.h"

namespace zenquil {

MCPHopContext::MCPHopContext(QObject* anchor)
    : anchor_(anchor)
{
}

bool MCPHopContext::post(std::function<void()> fn)
{
    std::lock_guard guard(lock_);
    if (!open_ || !anchor_)
        return false;
    // Posting is thread-safe; the lock only keeps close() from overtaking it.
    QMetaObject::invokeMethod(anchor_, std::move(fn), Qt::QueuedConnection);
    return true;
}

void MCPHopContext::close()
{
    std::lock_guard guard(lock_);
    open_ = false;
}

bool MCPHopContext::isOpen() const
{
    std::lock_guard guard(lock_);
    return open_;
}

} // namespace zenquil
