#include "ZenquilMCPBridgeCore/BridgeTransports/BoundedStdioTransport.h"

#include "Support/Async.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "ZenquilMCPBridgeCore/ResumeSlot.h"
#include "ZenquilMCPBridgeCore/SystemError.h"

#include <QPointer>
#include <QSocketNotifier>

#include <condition_variable>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

namespace zenquil {

namespace {

constexpr qsizetype readChunkBytes = 4096;

QString oversizeText()
{
    return QStringLiteral("Stdio MCP message exceeds the allowed size.");
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

struct BoundedStdioTransport::ReaderState {
    int input;
    qint64 maximumMessageBytes;
    quint64 generation;
    BoundedStdioTransport* owner;
    // Readable once the reader is asked to stop, so that it never waits past that.
    int wake = -1;
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    // Messages handed to the owner's thread and not yet taken by the consumer.
    int outstanding = 0;

    ~ReaderState()
    {
        if (wake >= 0)
            ::close(wake);
    }

    bool stopping()
    {
        std::lock_guard lock(mutex);
        return stop;
    }

    void requestStop()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    // Until the input has something (data, its end or an error) or the reader must stop;
    // false when it must stop. Polling works on every kind of descriptor, regular files too.
    bool waitForInput()
    {
        pollfd descriptors[2] = {{input, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(descriptors, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || descriptors[1].revents != 0)
                return !stopping();
            return true;
        }
    }

    template<typename Fn>
    void post(Fn fn)
    {
        // The owner joins this thread before its context goes away.
        QMetaObject::invokeMethod(&owner->context_, std::move(fn), Qt::QueuedConnection);
    }

    // Waits for room among the queued messages; false once stopping.
    bool deliver(QByteArray message)
    {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || outstanding < maximumQueuedMessages; });
            if (stop)
                return false;
            ++outstanding;
        }
        post([owner = owner, generation = generation, message = std::move(message)]() mutable {
            owner->onMessage(generation, std::move(message));
        });
        return true;
    }

    void end(std::exception_ptr error)
    {
        post([owner = owner, generation = generation, error] { owner->onReaderEnd(generation, error); });
    }
};

BoundedStdioTransport::BoundedStdioTransport(int input, int output, qint64 maximumMessageBytes)
    : input_(input)
    , output_(output)
    , maximumMessageBytes_(maximumMessageBytes)
{
    messages_.setTakenHandler([this] {
        if (!reader_)
            return;
        std::lock_guard lock(reader_->mutex);
        --reader_->outstanding;
        reader_->changed.notify_all();
    });
}

BoundedStdioTransport::~BoundedStdioTransport()
{
    stopReader();
}

void BoundedStdioTransport::setNonBlocking(int fileDescriptor)
{
    const int flags = ::fcntl(fileDescriptor, F_GETFL);
    if (flags < 0)
        throw MCPTransportError::transport(errno);
    if (::fcntl(fileDescriptor, F_SETFL, flags | O_NONBLOCK) < 0)
        throw MCPTransportError::transport(errno);
}

QCoro::Task<void> BoundedStdioTransport::connect()
{
    if (isConnected_)
        co_return;
    setNonBlocking(input_);
    setNonBlocking(output_);
    stopReader();
    isConnected_ = true;
    reader_ = std::make_shared<ReaderState>();
    reader_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reader_->wake < 0) {
        const int error = errno;
        isConnected_ = false;
        reader_.reset();
        throw MCPTransportError::transport(error);
    }
    reader_->input = input_;
    reader_->maximumMessageBytes = maximumMessageBytes_;
    reader_->generation = ++generation_;
    reader_->owner = this;
    readerThread_ = std::thread(readLoop, reader_);
}

QCoro::Task<void> BoundedStdioTransport::disconnect()
{
    if (isConnected_) {
        isConnected_ = false;
        messages_.finish();
        stopReader();
    }
    co_return;
}

void BoundedStdioTransport::stopReader()
{
    if (reader_)
        reader_->requestStop();
    if (readerThread_.joinable())
        readerThread_.join();
}

void BoundedStdioTransport::readLoop(std::shared_ptr<ReaderState> state)
{
    char buffer[readChunkBytes];
    QByteArray pending;
    qsizetype scanned = 0; // bytes of pending known to hold no line feed
    const qint64 limit = state->maximumMessageBytes;
    while (!state->stopping()) {
        ssize_t count;
        do {
            count = ::read(state->input, buffer, sizeof buffer);
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            const int error = errno;
            if (wouldBlock(error)) {
                if (!state->waitForInput())
                    return;
                continue;
            }
            state->end(std::make_exception_ptr(SystemError(error)));
            return;
        }
        if (count == 0) {
            endOfInput(*state, std::move(pending));
            return;
        }
        pending.append(buffer, count);
        qsizetype start = 0;
        for (;;) {
            const qsizetype feed = pending.indexOf('\n', scanned);
            if (feed < 0)
                break;
            if (feed + 1 - start > limit) {
                state->end(std::make_exception_ptr(MCPTransportError::internal(oversizeText())));
                return;
            }
            if (feed > start && !state->deliver(pending.mid(start, feed - start)))
                return;
            start = feed + 1;
            scanned = start;
        }
        pending.remove(0, start);
        scanned = pending.size();
        if (pending.size() > limit) {
            state->end(std::make_exception_ptr(MCPTransportError::internal(oversizeText())));
            return;
        }
    }
}

void BoundedStdioTransport::endOfInput(ReaderState& state, QByteArray pending)
{
    // A last line without its line feed is still a message, held to the limit as if it had one.
    if (!pending.isEmpty()) {
        if (pending.size() + 1 > state.maximumMessageBytes) {
            state.end(std::make_exception_ptr(MCPTransportError::internal(oversizeText())));
            return;
        }
        if (!state.deliver(std::move(pending)))
            return;
    }
    if (!state.stopping())
        state.end(nullptr);
}

void BoundedStdioTransport::onMessage(quint64 generation, QByteArray message)
{
    if (generation != generation_)
        return;
    if (!messages_.push(std::move(message))) {
        // The stream has ended: this connection can deliver nothing more.
        isConnected_ = false;
        stopReader();
    }
}

void BoundedStdioTransport::onReaderEnd(quint64 generation, std::exception_ptr error)
{
    if (generation != generation_)
        return;
    if (error) {
        isConnected_ = false;
        messages_.fail(error);
    } else {
        // The agent closed its input, not its output: answers still on their way get written
        // until disconnect().
        messages_.finish();
    }
}

QCoro::Task<void> BoundedStdioTransport::send(QByteArray message, CancelToken token)
{
    if (!isConnected_)
        throw MCPTransportError::connectionClosed();
    if (message.size() > maximumMessageBytes_)
        throw MCPTransportError::internal(oversizeText());
    co_await writeLock_.acquire(1, token);
    std::exception_ptr error;
    try {
        if (!isConnected_)
            throw MCPTransportError::connectionClosed();
        message.append('\n');
        co_await writeLine(std::move(message), token);
    } catch (...) {
        error = std::current_exception();
    }
    writeLock_.release(1);
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> BoundedStdioTransport::writeLine(QByteArray line, CancelToken token)
{
    qsizetype written = 0;
    while (written < line.size()) {
        token.throwIfCancelled();
        ssize_t count;
        do {
            count = ::write(output_, line.constData() + written, size_t(line.size() - written));
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            const int error = errno;
            if (!wouldBlock(error))
                throw MCPTransportError::transport(error);
            if (!co_await waitUntilWritable(token))
                throw Cancelled();
            continue;
        }
        if (count < 1)
            throw MCPTransportError::transport(EIO);
        written += count;
    }
}

QCoro::Task<bool> BoundedStdioTransport::waitUntilWritable(CancelToken token)
{
    // Shared with the callbacks below, which may run after this frame has moved on.
    struct Wait {
        ResumeSlot slot;
        bool cancelled = false;
    };
    auto wait = std::make_shared<Wait>();
    QPointer<QObject> guard(&context_);
    // Only a descriptor that can be full gets here (a pipe, socket or terminal; never a
    // regular file), and the event loop polls those fine.
    QSocketNotifier notifier(output_, QSocketNotifier::Write);
    // The coroutine resumes on a later turn, never inside the notifier's own signal.
    QObject::connect(&notifier, &QSocketNotifier::activated, &context_, [wait, guard, &notifier] {
        notifier.setEnabled(false);
        if (guard)
            postTo(guard.data(), [wait] { wait->slot.resume(); });
    });
    CancelRegistration registration(token, [wait, guard] {
        wait->cancelled = true;
        if (guard)
            postTo(guard.data(), [wait] { wait->slot.resume(); });
    });
    if (!token.isCancelled())
        co_await wait->slot.wait();
    co_return !wait->cancelled;
}

} // namespace zenquil
