#pragma once

#include "ZenquilMCPBridgeCore/MCPBridgeLimits.h"
#include "ZenquilMCPBridgeCore/MCPClientTransport.h"
#include "ZenquilMCPBridgeCore/MCPMessageChannel.h"
#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeSendLimiter.h"

#include <QObject>

#include <memory>
#include <thread>

#include <unistd.h>

namespace zenquil {

// Newline-delimited MCP messages over two descriptors (the bridge's standard input and
// output). A reader thread does non-blocking reads and polls the input whenever nothing is
// there, so every kind of descriptor works (pipes, sockets, terminals, regular files). A line,
// counted with its line feed, and an unfinished line may each hold at most
// maximumMessageBytes; empty lines are skipped and a carriage return stays in the message. At
// the end of input a last line without its line feed is delivered too, held to the same limit.
// At most 64 received messages wait for the consumer: the reader pauses until one is taken.
// Sends are written whole, one after another, through partial writes and full pipes (waiting
// for the output to take more, never on a timer); they go on after the end of input, until
// disconnect(). A reader that went away shows as "Transport error: Broken pipe" when SIGPIPE
// is ignored, as the bridge program does. One connection per transport; the descriptors are
// never closed and stay non-blocking.
class BoundedStdioTransport final : public MCPClientTransport {
public:
    static constexpr qint64 defaultMaximumMessageBytes = MCPBridgeLimits::maximumMessageBytes;
    static constexpr int maximumQueuedMessages = 64;

    explicit BoundedStdioTransport(int input = STDIN_FILENO, int output = STDOUT_FILENO,
                                   qint64 maximumMessageBytes = defaultMaximumMessageBytes);
    ~BoundedStdioTransport() override;
    BoundedStdioTransport(const BoundedStdioTransport&) = delete;
    BoundedStdioTransport& operator=(const BoundedStdioTransport&) = delete;

    QCoro::Task<void> connect() override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> send(QByteArray message, CancelToken token = {}) override;
    MCPMessageStream& receive() override { return messages_; }

    int input() const { return input_; }
    int output() const { return output_; }
    qint64 maximumMessageBytes() const { return maximumMessageBytes_; }
    bool isConnected() const { return isConnected_; }

private:
    struct ReaderState;

    static void readLoop(std::shared_ptr<ReaderState> state);
    static void endOfInput(ReaderState& state, QByteArray pending);
    void onMessage(quint64 generation, QByteArray message);
    void onReaderEnd(quint64 generation, std::exception_ptr error);
    void stopReader();
    QCoro::Task<void> writeLine(QByteArray line, CancelToken token);
    // Until the output can take bytes again; false when the token was cancelled first.
    QCoro::Task<bool> waitUntilWritable(CancelToken token);
    static void setNonBlocking(int fileDescriptor);

    int input_;
    int output_;
    qint64 maximumMessageBytes_;
    bool isConnected_ = false;
    MCPMessageChannel messages_;
    // Lines never interleave: a send that waits on a full pipe keeps the others out.
    BridgeSendLimiter writeLock_{1};
    quint64 generation_ = 0;
    std::shared_ptr<ReaderState> reader_;
    std::thread readerThread_;
    // The reader thread's results arrive here, on the thread that made the transport.
    QObject context_;
};

} // namespace zenquil
