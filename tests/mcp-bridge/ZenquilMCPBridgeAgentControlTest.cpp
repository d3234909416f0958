#include "AgentControlServerTest.h"
#include "BridgeProcess.h"
#include "support/RenewingConnectionHolder.h"
#include "support/TestDeadline.h"
#include "support/TokenlessClientMix.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace zenquil {
namespace {

const QByteArray initialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
    R"("clientInfo":{"name":"test","version":"1"}}})";
const QByteArray initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

QByteArray call(int id, const char* method)
{
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":")" + method + R"("})";
}

// The ids of the answers among the lines, in order; a line that is no answer fails the test.
QList<int> answeredIDs(const QList<QByteArray>& lines)
{
    QList<int> ids;
    for (const QByteArray& line : lines) {
        const QJsonObject answer = QJsonDocument::fromJson(line).object();
        EXPECT_TRUE(answer.contains("result")) << line.toStdString();
        ids.append(answer.value("id").toInt(-1));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The bridge program between a client and the real Agent Control server.
class ZenquilMCPBridgeAgentControlTest : public test::AgentControlServerTest {
protected:
    test::BridgeProcess startBridge(bool pipedInput = false)
    {
        const AgentControlCredential credential = service_->registerCredential(source());
        return test::BridgeProcess::forEndpoint(credential.endpoint.toString().toUtf8(), credential.bearerToken.toUtf8(),
                                                pipedInput);
    }
};

// A client that writes its last calls and closes its input at once still gets every answer,
// however its bytes arrive, and the bridge ends cleanly and silently.
TEST_F(ZenquilMCPBridgeAgentControlTest, EveryRequestSentBeforeTheInputEndsIsAnswered)
{
    enum class Way { Whole, ByteByByte, WithoutAFinalLineFeed, AfterAnAnsweredInitialize };
    struct Case {
        const char* name;
        Way way;
    };
    const Case cases[] = {
        {"whole", Way::Whole},
        {"byte by byte", Way::ByteByByte},
        {"without a final line feed", Way::WithoutAFinalLineFeed},
        {"after an answered initialize", Way::AfterAnAnsweredInitialize},
    };
    const QByteArray calls = initialized + '\n' + call(2, "tools/list") + '\n' + call(3, "resources/list") + '\n'
                             + call(4, "ping");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::BridgeProcess bridge = startBridge(c.way == Way::ByteByByte);
        switch (c.way) {
        case Way::Whole:
            bridge.write(initialize + '\n' + calls + '\n');
            break;
        case Way::ByteByByte:
            ASSERT_TRUE(bridge.writeByteByByte(initialize + '\n' + calls + '\n'));
            break;
        case Way::WithoutAFinalLineFeed:
            bridge.write(initialize + '\n' + calls);
            break;
        case Way::AfterAnAnsweredInitialize:
            bridge.writeLine(initialize);
            ASSERT_TRUE(bridge.waitForLines(1)) << bridge.errors().toStdString();
            bridge.write(calls + '\n');
            break;
        }
        bridge.closeInput();
        ASSERT_TRUE(bridge.waitForExit());
        EXPECT_EQ(bridge.exitCode(), 0);
        EXPECT_EQ(bridge.errors(), "");
        EXPECT_EQ(answeredIDs(bridge.lines()), QList<int>({1, 2, 3, 4}));
        EXPECT_TRUE(bridge.unfinishedOutput().isEmpty());
    }
}

// A line that is not JSON is answered with a parse error and the session goes on.
TEST_F(ZenquilMCPBridgeAgentControlTest, ALineThatIsNotJSONGetsAParseErrorAndTheSessionGoesOn)
{
    for (const bool beforeInitialize : {true, false}) {
        SCOPED_TRACE(beforeInitialize ? "before initialize" : "after initialize");
        test::BridgeProcess bridge = startBridge();
        if (!beforeInitialize) {
            bridge.writeLine(initialize);
            ASSERT_TRUE(bridge.waitForLines(1)) << bridge.errors().toStdString();
        }
        bridge.writeLine("this is {not JSON");
        ASSERT_TRUE(bridge.waitForLines(beforeInitialize ? 1 : 2)) << bridge.errors().toStdString();
        const QJsonObject refusal = QJsonDocument::fromJson(bridge.lines().last()).object();
        EXPECT_EQ(refusal.value("jsonrpc").toString(), "2.0");
        EXPECT_TRUE(refusal.contains("id") && refusal.value("id").isNull()) << bridge.lines().last().toStdString();
        EXPECT_EQ(refusal.value("error").toObject().value("code").toInt(), -32700);
        EXPECT_EQ(refusal.value("error").toObject().value("message").toString(), "Parse error: Invalid JSON");

        if (beforeInitialize) {
            bridge.writeLine(initialize);
            ASSERT_TRUE(bridge.waitForLines(2)) << bridge.errors().toStdString();
        }
        bridge.writeLine(initialized);
        bridge.writeLine(call(2, "tools/list"));
        ASSERT_TRUE(bridge.waitForLines(3)) << bridge.errors().toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(bridge.lines().last()).object().value("id").toInt(), 2);
        EXPECT_TRUE(QJsonDocument::fromJson(bridge.lines().last()).object().contains("result"));
        bridge.closeInput();
        ASSERT_TRUE(bridge.waitForExit());
        EXPECT_EQ(bridge.exitCode(), 0);
        EXPECT_EQ(bridge.errors(), "");
    }
}

// A local client without a token that keeps the connection cap full of refused requests,
// renewing each the server closes, never costs a fresh bridge its first request.
TEST_F(ZenquilMCPBridgeAgentControlTest, FreshBridgesAreServedBesideAClientWithoutAToken)
{
    const AgentControlCredential credential = service_->registerCredential(source());
    const quint16 port = quint16(credential.endpoint.port());
    // More than there are places; at the pace the machine's load leaves the bridges.
    const int many = AgentControlLimits::defaults().maxOpenConnections * 3 / 2;
    zenquil::testing::RenewingConnectionHolder held(
        port, {zenquil::testing::TokenlessClients(port).idleAfterARefusal(many)}, std::chrono::seconds(120),
        long(zenquil::testing::RenewingConnectionHolder::kRenewalsPerSecond / zenquil::testing::testTimeScale()));
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return held.holdsAll(); }, 10000));
    for (int start = 0; start < 20; ++start) {
        SCOPED_TRACE(start);
        test::BridgeProcess bridge = test::BridgeProcess::forEndpoint(credential.endpoint.toString().toUtf8(),
                                                                      credential.bearerToken.toUtf8());
        bridge.write(initialize + '\n' + initialized + '\n' + call(2, "tools/list") + '\n');
        bridge.closeInput();
        // The renewals share the machine with the bridge: its start may take a while, never fail.
        ASSERT_TRUE(bridge.waitForExit(60000)) << bridge.errors().toStdString();
        EXPECT_EQ(bridge.exitCode(), 0);
        EXPECT_EQ(bridge.errors(), "");
        EXPECT_EQ(answeredIDs(bridge.lines()), QList<int>({1, 2}));
    }
    EXPECT_GT(held.renewals(), 0);
}

// Another pane's agent holds more connections than there are places, each after one admitted
// request, renewed before the server would close them for idling: bridges still start.
TEST_F(ZenquilMCPBridgeAgentControlTest, FreshBridgesStartBesideAPaneHoldingItsShare)
{
    const AgentControlCredential credential = service_->registerCredential(source());
    const quint16 port = quint16(credential.endpoint.port());
    const AgentControlSource greedy{Uuid::create(), QStringLiteral("Greedy"), tab_->id(), tab_->name(),
                                    AgentControlScope::Pane};
    const QByteArray greedyToken = store_->registerCredential(greedy, limits_).bearerToken.toUtf8();
    // More connections than there are places.
    const auto admittedOnce = zenquil::testing::admittedOnceAndIdle(
        port, greedyToken, limits_.maxOpenConnections + limits_.maxOpenConnections / 4, limits_.requestHeadTimeout / 4);
    zenquil::testing::RenewingConnectionHolder held(
        port, {admittedOnce}, std::chrono::seconds(120),
        long(zenquil::testing::RenewingConnectionHolder::kRenewalsPerSecond / zenquil::testing::testTimeScale()));
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return held.holdsAll() && held.renewals() > 0; }, 20000));
    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE(start);
        test::BridgeProcess bridge = test::BridgeProcess::forEndpoint(credential.endpoint.toString().toUtf8(),
                                                                      credential.bearerToken.toUtf8());
        bridge.write(initialize + '\n' + initialized + '\n' + call(2, "tools/list") + '\n');
        bridge.closeInput();
        ASSERT_TRUE(bridge.waitForExit(60000)) << bridge.errors().toStdString();
        EXPECT_EQ(bridge.exitCode(), 0);
        EXPECT_EQ(bridge.errors(), "");
        EXPECT_EQ(answeredIDs(bridge.lines()), QList<int>({1, 2}));
    }
}

} // namespace
} // namespace zenquil
