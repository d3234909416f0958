/*
 * Decides how the bridge paces one JSON-RPC message, by two routes that end in the same rule. One
 * route builds values through JsonReader; the other runs TopLevelScanner over the raw bytes, where
 * take(), string() and skipValue() move one shared pointer forward and object() notes a few facts
 * per object. Both gather the single object, or a batch's objects, into a list before judging it.
 * An object without a method, or one that cancels, settles the list as a Response at once;
 * otherwise the list is a Request only if each object has an id.
 */
#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeFrame.h"

#include "Support/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstring>
#include <vector>

namespace zenquil {

namespace {

// Walks JSON text without building values; any malformed input ends in failed().
class TopLevelScanner {
public:
    explicit TopLevelScanner(QByteArrayView text)
        : p_(text.data())
        , end_(text.data() + text.size())
    {
    }

    bool failed() const { return failed_; }
    bool atEnd()
    {
        // White space after the value, such as a closing newline, still counts as the end.
        skipSpace();
        return p_ == end_;
    }
    char peek()
    {
        skipSpace();
        return p_ < end_ ? *p_ : '\0';
    }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++p_;
        return true;
    }

    // A string's raw content between its quotes, escapes left as they are.
    QByteArrayView string()
    {
        if (!take('"'))
            return fail();
        const char* start = p_;
        while (p_ < end_ && *p_ != '"') {
            // Steps over the escaped character, so in "a\"b" the middle quote does not end the
            // string. A backslash as the last byte carries p_ beyond end_, hence the >= test
            // below.
            if (*p_ == '\\')
                ++p_;
            ++p_;
        }
        if (p_ >= end_)
            return fail();
        const QByteArrayView raw(start, p_ - start);
        ++p_;
        return raw;
    }

    void skipValue(int depth = 0)
    {
        // Bounds the recursion, and with it the stack used. A top-level member's value starts at
        // depth 0, a value inside it is at 1.
        if (depth > 512) {
            fail();
            return;
        }
        const char c = peek();
        if (c == '"') {
            string();
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++p_;
            if (take(close))
                return;
            do {
                if (c == '{') {
                    // Keys below the top level are read only to get past them, so a "method"
                    // inside params has no effect.
                    string();
                    if (!take(':')) {
                        fail();
                        return;
                    }
                }
                skipValue(depth + 1);
            } while (!failed_ && take(','));
            if (!take(close))
                fail();
        } else if (c != '\0' && std::strchr("-0123456789tfn", c)) {
            // A number or literal runs up to the next delimiter, which stays unread for the
            // caller's take(): in 12} the brace is left.
            while (p_ < end_ && !std::strchr(",]} \t\r\n", *p_))
                ++p_;
        } else {
            fail();
        }
    }

    // One object's "method" and "id" members.
    struct Members {
        bool hasMethod = false;
        bool isCancellation = false;
        bool hasID = false;
    };
    Members object()
    {
        Members members;
        if (!take('{')) {
            fail();
            return members;
        }
        if (take('}'))
            return members;
        do {
            const QByteArrayView key = string();
            if (!take(':')) {
                fail();
                break;
            }
            if (key == "method") {
                members.hasMethod = true;
                if (peek() == '"') {
                    members.isCancellation = string() == "notifications/cancelled";
                } else {
                    // A repeated "method" overrides the earlier one, so the flag has to be cleared
                    // here too.
                    members.isCancellation = false;
                    skipValue();
                }
            } else {
                // Presence alone counts: "id": null sets hasID as well.
                members.hasID = members.hasID || key == "id";
                skipValue();
            }
        } while (!failed_ && take(','));
        if (!take('}'))
            fail();
        return members;
    }

private:
    QByteArrayView fail()
    {
        failed_ = true;
        // With nothing left to read, peek() gives '\0' and the take() calls fail, so the loops
        // above end without testing failed_ at each step.
        p_ = end_;
        return {};
    }
    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n'))
            ++p_;
    }

    const char* p_;
    const char* end_;
    bool failed_ = false;
};

} // namespace

BridgeFrame::Kind BridgeFrame::classifyScanned(QByteArrayView message)
{
    TopLevelScanner scanner(message);
    std::vector<TopLevelScanner::Members> messages;
    if (scanner.peek() == '{') {
        messages.push_back(scanner.object());
    } else if (scanner.take('[')) {
        if (!scanner.take(']')) {
            do {
                if (scanner.peek() != '{')
                    return Kind::Notification;
                messages.push_back(scanner.object());
            } while (!scanner.failed() && scanner.take(','));
            if (!scanner.take(']'))
                return Kind::Notification;
        }
    } else {
        return Kind::Notification;
    }
    // This test comes before the list is used, because a failed object() still adds a half-filled
    // entry. It also turns away text after the value, and the empty batch [].
    if (scanner.failed() || !scanner.atEnd() || messages.empty())
        return Kind::Notification;
    bool allHaveIDs = true;
    for (const TopLevelScanner::Members& members : messages) {
        // The first such object decides for the batch: a request followed by {"id":1,"result":{}}
        // gives Response.
        if (!members.hasMethod || members.isCancellation)
            return Kind::Response;
        allHaveIDs = allHaveIDs && members.hasID;
    }
    return allHaveIDs ? Kind::Request : Kind::Notification;
}

BridgeFrame::Kind BridgeFrame::classify(const QByteArray& message)
{
    const std::optional<QJsonValue> parsed = JsonReader::parse(message);
    if (!parsed)
        return Kind::Unreadable;
    std::vector<QJsonObject> messages;
    if (parsed->isObject()) {
        messages.push_back(parsed->toObject());
    } else if (parsed->isArray()) {
        for (const QJsonValue& element : parsed->toArray()) {
            // One element that is not an object decides for the whole array, whatever came before
            // it.
            if (!element.isObject())
                return Kind::Notification;
            messages.push_back(element.toObject());
        }
    } else {
        return Kind::Notification;
    }
    if (messages.empty())
        return Kind::Notification;
    bool allHaveIds = true;
    for (const QJsonObject& object : messages) {
        const auto method = object.constFind(QLatin1String("method"));
        if (method == object.constEnd())
            return Kind::Response;
        // Cancellations must not queue behind the requests they cancel.
        if (method->isString() && method->toString() == QLatin1String("notifications/cancelled"))
            return Kind::Response;
        // Does not return yet, since a later object without a method would still make the batch a
        // Response.
        if (!object.contains(QLatin1String("id")))
            allHaveIds = false;
    }
    return allHaveIds ? Kind::Request : Kind::Notification;
}

} // namespace zenquil
