/*
 * Feeds bytes to a pipe whose reader may be slow, silent or gone, and checks that the writer ends
 * with either success or a stage and an error number. The writer takes over the descriptor it is
 * given and closes it, which lets the reading side see end of input. Plain pipes cover the exact
 * limits; real child processes then cover the background variant and the hand-over of standard
 * input. The last tests cover the exit status, which may arrive before or after someone waits for
 * it.
 */
#include "Platform/Process/ChildProcessInputWriter.h"

#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ChildProcessExitState.h"
#include "Platform/Process/ProcessTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace zenquil;
using namespace std::chrono_literals;
using Stage = ChildProcessInputWriteFailure::Stage;
using Failure = ChildProcessInputWriteFailure;

namespace {

// Linux numbers, as they appear in the "input_error_code" attribute.
constexpr int kTimedOut = 110;
constexpr int kBrokenPipe = 32;

// The destructor closes the read end alone: the write end belongs to the writer once passed on,
// and closing it here as well could hit a reused descriptor number.
struct PipeEnds {
    int read = -1;
    int write = -1;
    PipeEnds() { EXPECT_EQ(::pipe2(&read, O_CLOEXEC), 0); }
    ~PipeEnds()
    {
        if (read >= 0)
            ::close(read);
    }
    // Everything up to end of input; the writer must have closed its end for this to return.
    QByteArray drain() const
    {
        ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) & ~O_NONBLOCK);
        QByteArray all;
        char buffer[65536];
        ssize_t n;
        // A read may return less than the buffer holds, so the loop goes on until 0, the end of
        // input, or an error.
        while ((n = ::read(read, buffer, sizeof buffer)) > 0)
            all.append(buffer, n);
        return all;
    }
};

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Multiplying by 7 alone repeats after 256 bytes; the i / 251 term breaks that cycle. Byte 0
    // is 0 but byte 256 is (1792 + 1) & 0xff = 1, so a lost or swapped block shows up.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

ChildProcess::Options shellWithInput(const QString& script)
{
    ChildProcess::Options options;
    options.program = "/bin/sh";
    options.arguments = {"-c", script};
    options.pipeStandardInput = true;
    return options;
}

} // namespace

TEST(ChildProcessInputWriter, StageRawValues)
{
    EXPECT_EQ(Failure::stageRawValue(Stage::Configure), "configure");
    EXPECT_EQ(Failure::stageRawValue(Stage::Write), "write");
    EXPECT_EQ(Failure::stageFromRawValue(u"write"), Stage::Write);
    EXPECT_EQ(Failure::stageFromRawValue(u"Write"), std::nullopt);
}

TEST(ChildProcessInputWriter, EmptyDataWritesNothingAndClosesTheEnd)
{
    PipeEnds pipe;
    EXPECT_EQ(ChildProcessInputWriter::write({}, pipe.write, 1.0), std::nullopt);
    EXPECT_EQ(pipe.drain(), QByteArray()) << "end of input right away";
}

TEST(ChildProcessInputWriter, InvalidDescriptorFailsConfiguration)
{
    EXPECT_EQ(ChildProcessInputWriter::write("x", -1, 1.0), (Failure{Stage::Configure, EBADF}));
    // The descriptor is checked even when there is nothing to write.
    EXPECT_EQ(ChildProcessInputWriter::write({}, -1, 1.0), (Failure{Stage::Configure, EBADF}));
}

TEST(ChildProcessInputWriter, ReaderThatNeverReadsTimesOutAfterFillingThePipe)
{
    // Zero and negative time-outs count as a millisecond.
    for (double timeout : {0.05, 0.0, -3.0}) {
        PipeEnds pipe;
        // Asked before the write, because the writer closes this end. With the usual Linux size of
        // 65536 bytes, that much of the 1048576 arrives and the time-out cuts off the rest.
        const int capacity = ::fcntl(pipe.write, F_GETPIPE_SZ);
        EXPECT_EQ(ChildProcessInputWriter::write(pattern(1 << 20), pipe.write, timeout), (Failure{Stage::Write, kTimedOut}))
            << timeout;
        const QByteArray received = pipe.drain();
        EXPECT_EQ(received.size(), capacity) << timeout;
        EXPECT_EQ(received, pattern(1 << 20).left(capacity)) << "partial writes keep their order";
    }
}

TEST(ChildProcessInputWriter, GoneReaderGivesBrokenPipeNotASignal)
{
    PipeEnds pipe;
    ::close(pipe.read);
    // Keeps the destructor from closing the same number twice.
    pipe.read = -1;
    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default; getting
    // an error back shows that the writer holds the signal off.
    EXPECT_EQ(ChildProcessInputWriter::write("hello", pipe.write, 1.0), (Failure{Stage::Write, kBrokenPipe}));
}

TEST(ChildProcessInputWriter, SlowChildReceivesALargeBodyCompleteAndInOrder)
{
    // More than a pipe usually holds, so the writer has to wait while the child sleeps and then go
    // on from where it stopped.
    const QByteArray body = pattern(300000);
    auto options = shellWithInput("sleep 0.2; cat");
    options.standardOutputLimit = 1 << 20;
    const auto result = QCoro::waitFor(ChildProcess::run(options, body, 10.0));
    ASSERT_EQ(result.spawnError, 0);
    EXPECT_EQ(result.inputFailure, std::nullopt);
    EXPECT_TRUE(result.exit.succeeded());
    EXPECT_EQ(result.exit.standardOutput.size(), body.size());
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes.
    EXPECT_TRUE(result.exit.standardOutput == body);
}

TEST(ChildProcessInputWriter, ChildThatNeverReadsTimesOutAtTheDeadline)
{
    ChildProcess child;
    // exec replaces the shell, so the kill below hits the sleeping process itself and leaves no
    // child of the shell behind.
    ASSERT_EQ(child.start(shellWithInput("exec sleep 1000")), 0);
    const auto failure =
        QCoro::waitFor(ChildProcessInputWriter::writeInBackground(pattern(1 << 20), child.takeStandardInput(), 0.1));
    EXPECT_EQ(failure, (Failure{Stage::Write, kTimedOut}));
    EXPECT_EQ(child.takeStandardInput(), -1) << "handed over once";
    child.kill();
    EXPECT_EQ(QCoro::waitFor(child.waitForFinished()).code, SIGKILL);
}

TEST(ChildProcessInputWriter, ChildThatHasExitedGivesBrokenPipe)
{
    ChildProcess child;
    ASSERT_EQ(child.start(shellWithInput("exit 0")), 0);
    const int fd = child.takeStandardInput();
    // Once the child has exited it no longer holds the read end, so the write must fail instead of
    // landing in the pipe's buffer.
    EXPECT_TRUE(QCoro::waitFor(child.waitForFinished()).succeeded());
    EXPECT_EQ(QCoro::waitFor(ChildProcessInputWriter::writeInBackground("late input", fd, 1.0)),
              (Failure{Stage::Write, kBrokenPipe}));
}

TEST(ChildProcessExitState, StatusRecordedFirstIsReturnedAtOnce)
{
    auto state = ChildProcessExitState::create();
    // The first status wins: 7 stays and the later 9 is ignored.
    state->recordTermination(7);
    state->recordTermination(9);
    EXPECT_EQ(QCoro::waitFor(state->awaitTermination()), 7);
}

TEST(ChildProcessExitState, WaiterFirstIsResumedOnItsOwnThreadWhenTheExitArrives)
{
    auto state = ChildProcessExitState::create();
    QThread* resumedOn = nullptr;
    auto waiter = [&]() -> QCoro::Task<int> {
        const int status = co_await state->awaitTermination();
        resumedOn = QThread::currentThread();
        co_return status;
    };
    // The task runs up to its co_await before the recorder thread exists, so the waiter is in
    // place first. It reads the captures of the waiter lambda, which therefore has to outlive it.
    auto task = waiter();
    std::thread recorder([state] {
        std::this_thread::sleep_for(20ms);
        state->recordTermination(42);
    });
    // waitFor runs this thread's event loop, through which the resumption has to come; resuming
    // straight from recordTermination would run on the recorder thread.
    EXPECT_EQ(QCoro::waitFor(task), 42);
    recorder.join();
    EXPECT_EQ(resumedOn, QThread::currentThread());
}
