#pragma once

#include "Platform/Process/ChildProcessInputWriteFailure.h"

#include <QByteArray>

#include <QCoroTask>

#include <optional>

namespace zenquil {

// Hands a block of bytes to a child's standard input without ever blocking past a deadline.
// The write end is always closed afterwards, so the child sees end of input. A reader that
// has gone gives EPIPE rather than a signal because SIGPIPE is ignored process-wide.
class ChildProcessInputWriter {
public:
    using Result = std::optional<ChildProcessInputWriteFailure>;

    // Takes ownership of fd. Blocks the calling thread up to timeoutSeconds (at least 1 ms);
    // never call it on the GUI thread.
    static Result write(const QByteArray& data, int fd, double timeoutSeconds);

    // The same on a pool thread; resumes on the awaiting thread.
    static QCoro::Task<Result> writeInBackground(QByteArray data, int fd, double timeoutSeconds);
};

} // namespace zenquil
