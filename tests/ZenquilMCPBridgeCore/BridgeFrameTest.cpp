/*
 * Checks how a raw message is sorted into request, response, notification or unreadable, by tables
 * of text and expected kind. The first table goes through both the classify function and the
 * lighter scan, which must agree except on text that is not JSON. The second table is for the scan
 * alone and surrounds the deciding members with values that could mislead it.
 */
#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeFrame.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Kind = BridgeFrame::Kind;

TEST(BridgeFrameTest, ClassifiesObjectsBatchesAndUnreadableText)
{
    struct Case {
        const char* message;
        Kind kind;
    };
    // An object with a method and an id is a request, whatever their values: a null id or a method
    // of 42 still counts. Without a method it is a response, even when empty, and with a method
    // but no id a notification. The method notifications/cancelled counts as a response, with or
    // without an id. In a batch one response decides for the whole, only requests make a request,
    // and other mixtures are a notification, as is an array with an element that is no object.
    const Case cases[] = {
        // Not JSON at all.
        {"", Kind::Unreadable},
        {"not json", Kind::Unreadable},
        {"{\"method\":\"x\",\"id\":1", Kind::Unreadable},
        {"{\"id\":1}}", Kind::Unreadable},
        // JSON that is no object or array of objects.
        {"\"text\"", Kind::Notification},
        {"42", Kind::Notification},
        {"null", Kind::Notification},
        {"[]", Kind::Notification},
        {"[1]", Kind::Notification},
        {"[{\"id\":1,\"result\":{}},2]", Kind::Notification},
        // Single messages.
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", Kind::Response},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"x"}})", Kind::Response},
        {R"({})", Kind::Response},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", Kind::Response},
        {R"({"jsonrpc":"2.0","id":7,"method":"notifications/cancelled"})", Kind::Response},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", Kind::Request},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", Kind::Request},
        {R"({"jsonrpc":"2.0","id":"abc","method":"ping"})", Kind::Request},
        {R"({"jsonrpc":"2.0","id":{"x":[1]},"method":"ping"})", Kind::Request},
        {R"({"jsonrpc":"2.0","id":1,"method":42})", Kind::Request},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", Kind::Notification},
        {R"({"jsonrpc":"2.0","method":null})", Kind::Notification},
        // Only top-level members count.
        {R"({"method":"x","params":{"id":1}})", Kind::Notification},
        {R"({"id":1,"params":{"method":"x"}})", Kind::Response},
        // Batches.
        {R"([{"id":1,"method":"a"},{"id":2,"method":"b"}])", Kind::Request},
        {R"([{"id":1,"method":"a"},{"id":2,"result":{}}])", Kind::Response},
        {R"([{"method":"n"},{"id":2,"result":{}}])", Kind::Response},
        {R"([{"id":1,"method":"a"},{"method":"notifications/cancelled"}])", Kind::Response},
        {R"([{"id":1,"method":"a"},{"method":"n"}])", Kind::Notification},
        {R"([{"method":"n"},{"method":"m"}])", Kind::Notification},
    };
    for (const Case& c : cases) {
        // QByteArray copies the text up to its terminating zero, so the first case is an empty
        // message.
        EXPECT_EQ(BridgeFrame::classify(QByteArray(c.message)), c.kind) << c.message;
        // Scanning judges alike; what is not JSON at all is only a notification there.
        EXPECT_EQ(BridgeFrame::classifyScanned(QByteArray(c.message)),
                  c.kind == Kind::Unreadable ? Kind::Notification : c.kind)
            << c.message;
    }
}

// The scan finds the top-level members however the values around them look.
TEST(BridgeFrameTest, ScanningSkipsEveryKindOfValue)
{
    struct Case {
        const char* message;
        Kind kind;
    };
    // The escaped quotes must not end the string, or the "method" inside it would pass for a
    // member; the escaped backslash at its end must not swallow the closing quote. A repeated
    // method shows that a later one counts: "n" followed by notifications/cancelled is a response.
    // The broken texts with an id and a result would be responses if the scan stopped there, so it
    // has to check up to the last byte before it judges.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"result":{"text":"a \"method\": \"x\", \\","n":[1,-2.5e3,true,false,null,{}]}})",
         Kind::Response},
        {" \r\n\t{ \"id\" : 1 , \"method\" : \"ping\" } \n", Kind::Request},
        {R"({"method":{"nested":"notifications/cancelled"},"id":2})", Kind::Request},
        {R"({"params":{"method":"x","id":1},"method":"n"})", Kind::Notification},
        {R"({"method":"notifications/cancelled"})", Kind::Response},
        {R"({"method":"n","method":"notifications/cancelled"})", Kind::Response},
        {R"([{"id":1,"method":"a"} , {"id":2,"method":"b"}])", Kind::Request},
        // Cut off or followed by more: not a message.
        {R"({"id":1,"result":{"text":"abc)", Kind::Notification},
        {R"({"id":1,"result":{}}})", Kind::Notification},
        {R"({"id":1,"result":{}} {"id":2})", Kind::Notification},
        {R"([{"id":1,"method":"a"},])", Kind::Notification},
        {R"({"id" 1})", Kind::Notification},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BridgeFrame::classifyScanned(QByteArray(c.message)), c.kind) << c.message;
}

} // namespace
} // namespace zenquil
