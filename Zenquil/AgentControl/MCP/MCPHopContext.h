#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

namespace zenquil {

// A thread that coroutines hop to and back from: an anchor object living on it, and whether
// work may still be posted there. Whoever ends the thread closes its context first, so a late
// post from another thread is refused instead of reaching a deleted object.
class MCPHopContext final {
public:
    // The anchor must live on the thread meant; the context does not own it.
    explicit MCPHopContext(QObject* anchor);
    MCPHopContext(const MCPHopContext&) = delete;
    MCPHopContext& operator=(const MCPHopContext&) = delete;

    // Queues fn on the anchor's thread. False (fn dropped at once) once closed. When the
    // anchor is deleted before the call runs, Qt drops the call unrun.
    bool post(std::function<void()> fn);
    // From now on every post is refused. Any thread.
    void close();
    bool isOpen() const;

private:
    mutable std::mutex lock_;
    QObject* anchor_;
    bool open_ = true;
};

} // namespace zenquil
