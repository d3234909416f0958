/*
 * Runs the bridge between two fake transports and checks relaying, pacing, size limits and
 * shutdown. A test starts the run, pushes messages into one side's incoming stream and then
 * completes or fails by hand the sends that appear on the other side, so states in the middle of a
 * send can be observed. Both fakes of a bridge write to one shared log, which is how the order of
 * connects and disconnects across the two sides is checked.
 */
#include "ZenquilMCPBridgeCore/MCPTransportBridge/MCPTransportBridge.h"

#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using test::FakeTransport;
using test::settle;
using test::Started;
using test::waitUntil;

// Builds the same bytes for the same id on each call, so tests can name a message in flight simply
// by building it again.
QByteArray request(int id)
{
    return QByteArrayLiteral(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) + R"(,"method":"tools/list"})";
}

// Has an id and a result but no method, which sets it apart from a request.
QByteArray response(int id)
{
    return QByteArrayLiteral(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) + R"(,"result":{}})";
}

// Has a method but no id, so no answer belongs to it.
QByteArray notification(const char* method)
{
    return QByteArrayLiteral(R"({"jsonrpc":"2.0","method":")") + method + "\"}";
}

// Also a notification by its shape, but the bridge paces it differently: it does not wait for
// requests still being sent.
const QByteArray cancellation = R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})";
// The id is null because text that cannot be parsed gives no id to answer to.
const QByteArray parseError = R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error: Invalid JSON"},"id":null})";

// A request of exactly `size` bytes.
QByteArray requestOfSize(int id, qsizetype size)
{
    // Head and tail are fixed and the padding makes up the rest. With a one-digit id they take 47
    // and 2 bytes, so a size of 100 gets 51 letters; size must be no smaller than head and tail
    // together.
    const QByteArray head = QByteArrayLiteral(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) + R"(,"method":"x","params":")";
    const QByteArray tail = "\"}";
    return head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
}

MCPTransportError sendFailure()
{
    return MCPTransportError::transport(QStringLiteral("Server error: 500"));
}

class MCPTransportBridgeTest : public ::testing::Test {
protected:
    // Declared before the transports, which take its address, and they come before the bridge that
    // is built on them. Members are constructed in this order and destroyed in reverse.
    QStringList log;
    FakeTransport local{QStringLiteral("local"), &log};
    FakeTransport remote{QStringLiteral("remote"), &log};
    MCPTransportBridge bridge{local, remote};
};

TEST_F(MCPTransportBridgeTest, ConnectsRelaysBothWaysAndDisconnectsInOrder)
{
    Started run(bridge.run());
    EXPECT_EQ(log, QStringList({"local.connect", "remote.connect"}));

    // JSON that is no message is still passed on, byte for byte.
    const QList<QByteArray> outbound = {request(1), "\"text\"", "[]", "[1]"};
    // Each send is completed before the next push, so pacing plays no part here.
    for (const QByteArray& message : outbound) {
        local.incoming.push(message);
        remote.completeAll();
    }
    EXPECT_EQ(remote.delivered, outbound);

    // Text from the agent that is not JSON is answered to it and never reaches the
    // application; what follows is relayed as usual.
    local.incoming.push("not json");
    EXPECT_EQ(local.inFlight(), QList<QByteArray>{parseError});
    local.completeAll();
    local.incoming.push(request(2));
    remote.completeAll();
    EXPECT_EQ(remote.delivered, outbound + QList<QByteArray>{request(2)});

    // From the application it is passed on like anything else.
    remote.incoming.push(response(1));
    remote.incoming.push("not json");
    local.completeAll();
    EXPECT_EQ(local.delivered, QList<QByteArray>({parseError, response(1), "not json"}));

    // The agent closes its input: that direction ends normally and the bridge with it.
    local.incoming.finish();
    settle();
    ASSERT_TRUE(run.done());
    EXPECT_FALSE(run.outcome().error);
    // Disconnecting follows the order of connecting, local first.
    EXPECT_EQ(log, QStringList({"local.connect", "remote.connect", "local.disconnect", "remote.disconnect"}));
}

TEST_F(MCPTransportBridgeTest, ConnectFailures)
{
    {
        remote.connectError = std::make_exception_ptr(MCPTransportError::transport(QStringLiteral("refused")));
        Started run(bridge.run());
        ASSERT_TRUE(run.done());
        EXPECT_EQ(run.outcome().errorText(), "Transport error: refused");
        // The local side was already connected and has to be disconnected again; the remote side,
        // whose connect failed, is not.
        EXPECT_EQ(log, QStringList({"local.connect", "remote.connect", "local.disconnect"}));
    }
    log.clear();
    {
        QStringList otherLog;
        FakeTransport failingLocal(QStringLiteral("local"), &otherLog);
        FakeTransport otherRemote(QStringLiteral("remote"), &otherLog);
        failingLocal.connectError = std::make_exception_ptr(MCPTransportError::connectionClosed());
        MCPTransportBridge other(failingLocal, otherRemote);
        Started run(other.run());
        ASSERT_TRUE(run.done());
        EXPECT_EQ(run.outcome().errorText(), "Connection closed");
        // When the local side fails first, the remote one is never tried and there is nothing to
        // disconnect.
        EXPECT_EQ(otherLog, QStringList({"local.connect"}));
    }
}

TEST_F(MCPTransportBridgeTest, PendingSendsFinishBeforeANormalEnd)
{
    Started run(bridge.run());
    local.incoming.push(request(1));
    local.incoming.finish();
    settle();
    EXPECT_FALSE(run.done()) << "the request is still being sent";
    // No answer to this request is ever pushed, and the run still ends: the unfinished send is
    // what held it open, not the lack of an answer.
    remote.complete(request(1));
    settle();
    ASSERT_TRUE(run.done());
    EXPECT_FALSE(run.outcome().error);
    EXPECT_EQ(remote.delivered, QList<QByteArray>{request(1)});
}

// The agent's input ends while its requests are open: their answers still reach it, then the
// bridge ends normally.
TEST_F(MCPTransportBridgeTest, AnswersToRequestsOpenWhenTheInputEndsStillReachTheAgent)
{
    Started run(bridge.run());
    local.incoming.push(request(1));
    local.incoming.push(request(2));
    local.incoming.finish();
    settle();
    // An answer may come before its request's send has finished, or with it.
    remote.incoming.push(response(1));
    local.complete(response(1));
    remote.complete(request(1));
    // The second answer arrives while its request is still being sent. Once that send completes,
    // the answer on its way to the agent is all that keeps the run open.
    remote.incoming.push(response(2));
    remote.complete(request(2));
    settle();
    EXPECT_FALSE(run.done()) << "the last answer is still being written";
    EXPECT_EQ(local.inFlight(), QList<QByteArray>{response(2)});
    local.complete(response(2));
    settle();
    ASSERT_TRUE(run.done());
    EXPECT_FALSE(run.outcome().error);
    EXPECT_EQ(local.delivered, QList<QByteArray>({response(1), response(2)}));
    EXPECT_EQ(log, QStringList({"local.connect", "remote.connect", "local.disconnect", "remote.disconnect"}));
}

// Answers that never come are waited for only as long as the drain time-out: then the bridge
// ends normally all the same.
TEST_F(MCPTransportBridgeTest, AnswersAreAwaitedForAtMostTheDrainTimeOut)
{
    // Either side can stall the end. In the first pass the request's send never completes; in the
    // second the request completes but the write of its answer to the agent does not.
    for (const bool answerWaitsForTheAgent : {false, true}) {
        SCOPED_TRACE(answerWaitsForTheAgent ? "the agent reads no answer" : "the application never answers");
        QStringList runLog;
        FakeTransport agent(QStringLiteral("local"), &runLog);
        FakeTransport application(QStringLiteral("remote"), &runLog);
        // The third argument shortens the drain time-out to 20 ms so that the test really waits it
        // out.
        MCPTransportBridge quick(agent, application, std::chrono::milliseconds(20));
        Started run(quick.run());
        agent.incoming.push(request(1));
        agent.incoming.finish();
        if (answerWaitsForTheAgent) {
            application.incoming.push(response(1));
            application.complete(request(1));
        }
        // Real time has to pass here, so the test polls for the end.
        ASSERT_TRUE(waitUntil([&] { return run.done(); }));
        EXPECT_FALSE(run.outcome().error);
        // The stalled send is cancelled on the side where it hung, and this still counts as a
        // normal end without an error.
        EXPECT_EQ(answerWaitsForTheAgent ? agent.cancelled : application.cancelled, QList<QByteArray>{
                                                                                     answerWaitsForTheAgent ? response(1) : request(1)});
        // Skips the two connect entries at the front of the log.
        EXPECT_EQ(runLog.mid(2), QStringList({"local.disconnect", "remote.disconnect"}));
    }
}

TEST_F(MCPTransportBridgeTest, AtMostThreeRequestsAndNotificationsWaitForEverySend)
{
    Started run(bridge.run());
    for (int id = 1; id <= 5; ++id)
        local.incoming.push(request(id));
    // Requests 4 and 5 have left the stream as well, but wait inside the bridge for a slot.
    EXPECT_EQ(remote.inFlight(), QList<QByteArray>({request(1), request(2), request(3)}));

    remote.complete(request(2));
    // The freed slot goes to request 4, the one waiting longest, although request 1 is still
    // unfinished.
    EXPECT_EQ(remote.inFlight(), QList<QByteArray>({request(1), request(3), request(4)}));

    // The notification waits for every earlier send; nothing after it is read meanwhile.
    local.incoming.push(notification("notifications/initialized"));
    local.incoming.push(request(6));
    remote.complete(request(1));
    remote.complete(request(3));
    EXPECT_EQ(remote.inFlight(), QList<QByteArray>({request(4), request(5)})) << "the fifth takes a freed slot";
    // The one message left in the stream is request 6: the notification has been read and holds
    // the loop until its own send is over.
    EXPECT_EQ(local.incoming.queuedCount(), 1);
    remote.complete(request(4));
    remote.complete(request(5));
    EXPECT_EQ(remote.inFlight(), QList<QByteArray>{notification("notifications/initialized")});
    EXPECT_FALSE(remote.started.contains(request(6)));
    remote.complete(notification("notifications/initialized"));
    EXPECT_EQ(remote.inFlight(), QList<QByteArray>{request(6)});
    EXPECT_EQ(remote.delivered.last(), notification("notifications/initialized"));
    EXPECT_FALSE(run.done());
}

TEST_F(MCPTransportBridgeTest, ResponsesGoOneAtATimeAndCancellationsDoNotWaitForRequests)
{
    Started run(bridge.run());
    // Application to agent: two answers.
    remote.incoming.push(response(1));
    remote.incoming.push(response(2));
    // Each answer waits for the one before it, so the agent gets them in the order the application
    // sent them.
    EXPECT_EQ(local.inFlight(), QList<QByteArray>{response(1)});
    local.complete(response(1));
    EXPECT_EQ(local.inFlight(), QList<QByteArray>{response(2)});

    // Agent to application: a cancellation overtakes the requests still being sent.
    for (int id = 1; id <= 3; ++id)
        local.incoming.push(request(id));
    local.incoming.push(cancellation);
    // All three request slots are taken and the cancellation still starts, since it does not need
    // one of them.
    EXPECT_EQ(remote.inFlight(), QList<QByteArray>({request(1), request(2), request(3), cancellation}));
    // A batch with an answer in it is paced as one.
    const QByteArray mixed = "[" + request(9) + "," + response(8) + "]";
    local.incoming.push(mixed);
    EXPECT_FALSE(remote.started.contains(mixed)) << "the response slot is taken";
    remote.complete(cancellation);
    // The cancellation held the response slot, so finishing it lets the batch start. The three
    // requests are still in flight, which shows that the batch does not count as a request.
    EXPECT_TRUE(remote.inFlight().contains(mixed));
}

TEST_F(MCPTransportBridgeTest, ByteBudgetHoldsTheLoop)
{
    Started run(bridge.run());
    const qsizetype size = MCPTransportBridge::maximumMessageBytes;
    // Eight messages of 1 MiB fill the 8 MiB budget: three in flight, five waiting for a slot.
    for (int id = 1; id <= 9; ++id)
        local.incoming.push(requestOfSize(id, size));
    local.incoming.push(cancellation);
    // Eight messages are charged to the budget whether they are being sent or waiting. The ninth
    // has left the stream but finds no room, so the cancellation behind it stays unread.
    EXPECT_EQ(remote.inFlight().size(), 3);
    EXPECT_EQ(local.incoming.queuedCount(), 1) << "the loop is held on the ninth message";
    EXPECT_FALSE(remote.started.contains(cancellation));

    // The ninth takes the freed MiB; the cancellation is read but finds the budget full again.
    remote.complete(requestOfSize(1, size));
    EXPECT_EQ(local.incoming.queuedCount(), 0);
    // The budget comes before pacing: a cancellation that would overtake requests still has to
    // wait until its few bytes fit.
    EXPECT_FALSE(remote.started.contains(cancellation));
    remote.complete(requestOfSize(2, size));
    EXPECT_TRUE(remote.inFlight().contains(cancellation));
    // Requests 3, 4 and 5 plus the cancellation: each finished request let a waiting one start.
    EXPECT_EQ(remote.inFlight().size(), 4);
}

TEST_F(MCPTransportBridgeTest, MessageSizeLimitFromTheApplication)
{
    Started run(bridge.run());
    // The limit is inclusive: a message of exactly the maximum size is relayed, and one byte more
    // ends the run.
    const QByteArray largest = requestOfSize(1, MCPTransportBridge::maximumMessageBytes);
    remote.incoming.push(largest);
    EXPECT_EQ(local.inFlight(), QList<QByteArray>{largest});
    local.complete(largest);

    remote.incoming.push(requestOfSize(2, MCPTransportBridge::maximumMessageBytes + 1));
    settle();
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.outcome().errorText(), "Internal error: MCP message exceeds the allowed size.");
    // The oversized message ends the run before any send of it starts.
    EXPECT_EQ(local.started, QList<QByteArray>{largest});
    EXPECT_EQ(log.mid(2), QStringList({"local.disconnect", "remote.disconnect"}));
}

TEST_F(MCPTransportBridgeTest, FailedSendEndsTheRunPromptlyInEitherDirection)
{
    struct Case {
        const char* name;
        bool fromAgent; // the failing send goes to the application
        bool response;
    };
    const Case cases[] = {
        {"request to the application", true, false},
        {"response to the application", true, true},
        {"request to the agent", false, false},
        {"response to the agent", false, true},
    };
    for (const Case& c : cases) {
        QStringList runLog;
        FakeTransport agent(QStringLiteral("local"), &runLog);
        FakeTransport application(QStringLiteral("remote"), &runLog);
        MCPTransportBridge caseBridge(agent, application);
        FakeTransport& source = c.fromAgent ? agent : application;
        FakeTransport& destination = c.fromAgent ? application : agent;

        Started run(caseBridge.run());
        const QByteArray failing = c.response ? response(1) : request(1);
        source.incoming.push(failing);
        // A second send is in flight when the first one fails, to show that it is cancelled and
        // not waited for. Both can be open at once, as two requests or as a response beside a
        // request.
        source.incoming.push(request(2));
        // No notification follows and the stream stays open: the failure alone ends the run.
        destination.complete(failing, std::make_exception_ptr(sendFailure()));
        settle();
        ASSERT_TRUE(run.done()) << c.name;
        EXPECT_EQ(run.outcome().errorText(), "Transport error: Server error: 500") << c.name;
        EXPECT_EQ(destination.cancelled, QList<QByteArray>{request(2)}) << c.name;
        // The local side is disconnected first whichever direction failed.
        EXPECT_EQ(runLog.mid(2), QStringList({"local.disconnect", "remote.disconnect"})) << c.name;
    }
}

TEST_F(MCPTransportBridgeTest, FailingStreamOrNotificationSendEndsTheRun)
{
    Started run(bridge.run());
    // Covers a notification, which the table of failing sends above leaves out.
    remote.incoming.push(notification("notifications/tools/list_changed"));
    local.complete(notification("notifications/tools/list_changed"),
                   std::make_exception_ptr(MCPTransportError::connectionClosed()));
    settle();
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.outcome().errorText(), "Connection closed");

    // The first run is over, so the failing stream gets its own transports, bridge and log.
    QStringList otherLog;
    FakeTransport agent(QStringLiteral("local"), &otherLog);
    FakeTransport application(QStringLiteral("remote"), &otherLog);
    MCPTransportBridge other(agent, application);
    Started otherRun(other.run());
    agent.incoming.push(request(1));
    // Unlike finish(), which lets open sends complete, a failing stream ends the run with its
    // error and cancels the request still in flight.
    agent.incoming.fail(std::make_exception_ptr(MCPTransportError::internal(QStringLiteral("boom"))));
    settle();
    ASSERT_TRUE(otherRun.done());
    EXPECT_EQ(otherRun.outcome().errorText(), "Internal error: boom");
    EXPECT_EQ(application.cancelled, QList<QByteArray>{request(1)});
}

TEST_F(MCPTransportBridgeTest, CancellingTheRunCancelsPendingSends)
{
    CancelToken token;
    Started run(bridge.run(token));
    local.incoming.push(request(1));
    local.incoming.push(request(2));
    // Both streams are open and both sends unfinished, so the token alone ends the run. The sends
    // are cancelled in the order they started, and both sides are still disconnected.
    token.cancel();
    settle();
    ASSERT_TRUE(run.done());
    EXPECT_EQ(remote.cancelled, QList<QByteArray>({request(1), request(2)}));
    EXPECT_EQ(log.mid(2), QStringList({"local.disconnect", "remote.disconnect"}));
}

} // namespace
} // namespace zenquil
