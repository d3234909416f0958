/*
 * Writes a byte block to a pipe within a time limit and closes the descriptor whatever the
 * outcome. The descriptor is first made non-blocking, then a loop alternates between writing and
 * polling until the data is gone or an error ends it. The background variant runs the same steps
 * on a pool thread and passes the result back through a future.
 */
#include "Platform/Process/ChildProcessInputWriter.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace zenquil {

namespace {

using Clock = std::chrono::steady_clock;

ChildProcessInputWriter::Result failure(ChildProcessInputWriteFailure::Stage stage, int error)
{
    return ChildProcessInputWriteFailure{stage, std::int32_t(error)};
}

ChildProcessInputWriter::Result configure(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1)
        return failure(ChildProcessInputWriteFailure::Stage::Configure, errno);
    // On a blocking descriptor, write would wait inside the kernel for a slow reader and the
    // deadline could not be applied. Or-ing into the flags just read keeps the others set.
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1)
        return failure(ChildProcessInputWriteFailure::Stage::Configure, errno);
    return std::nullopt;
}

ChildProcessInputWriter::Result writeAll(const QByteArray& data, int fd, double timeoutSeconds)
{
    using Stage = ChildProcessInputWriteFailure::Stage;
    // The lower bound turns zero or negative time-outs into 1 ms. The upper bound of 1e9 seconds
    // is 1e18 nanoseconds, which still fits a 64-bit nanosecond count.
    const double seconds = timeoutSeconds < 0.001 ? 0.001 : timeoutSeconds;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::min(seconds, 1e9)));
    const char* bytes = data.constData();
    const qsizetype total = data.size();
    qsizetype offset = 0;
    while (offset < total) {
        const ssize_t n = ::write(fd, bytes + offset, size_t(total - offset));
        if (n > 0) {
            // A pipe may take only part of the data: of 100000 bytes it might accept 65536, and
            // the next pass then offers the remaining 34464.
            offset += n;
            continue;
        }
        if (n == 0)
            return failure(Stage::Write, EIO);
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK)
            return failure(Stage::Write, error);

        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return failure(Stage::Write, ETIMEDOUT);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, int(std::min<long long>(ms, 2147483647)));
        // Also reached when the reader has gone; the next write then reports the actual errno.
        if (ready > 0)
            continue;
        if (ready == 0)
            return failure(Stage::Write, ETIMEDOUT);
        if (errno == EINTR)
            continue;
        return failure(Stage::Write, errno);
    }
    return std::nullopt;
}

} // namespace

ChildProcessInputWriter::Result ChildProcessInputWriter::write(const QByteArray& data, int fd, double timeoutSeconds)
{
    Result result = configure(fd);
    if (!result && !data.isEmpty())
        result = writeAll(data, fd, timeoutSeconds);
    // Runs after a failure as well. A negative fd has already failed in configure and has nothing
    // to close.
    if (fd >= 0)
        ::close(fd);
    return result;
}

QCoro::Task<ChildProcessInputWriter::Result> ChildProcessInputWriter::writeInBackground(QByteArray data, int fd,
                                                                                        double timeoutSeconds)
{
    // Shared because QPromise can only be moved, while a job stored in a std::function must be
    // copyable.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, data, fd, timeoutSeconds] {
        promise->addResult(write(data, fd, timeoutSeconds));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace zenquil
