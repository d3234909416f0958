#pragma once

#include <QByteArray>

#include <fcntl.h>
#include <sys/types.h>

namespace zenquil {

// The one open step for a path an agent, its hooks or its tool can write to. Whatever sits
// there, opening it has no effect: the open never waits (a FIFO without a writer or a reader),
// a terminal never becomes this process's controlling terminal, and the descriptor never
// reaches a child. The caller still looks at what it got (fstat) before it reads or writes.
class AgentFileOpen {
public:
    static constexpr int kAddedFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

    // ::open with kAddedFlags added to `flags`, again after EINTR. -1 with errno on failure.
    static int open(const QByteArray& path, int flags, mode_t mode = 0);
    // The same, relative to an open folder.
    static int openAt(int folder, const char* name, int flags, mode_t mode = 0);
};

} // namespace zenquil
