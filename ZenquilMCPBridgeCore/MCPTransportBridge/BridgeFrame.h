#pragma once

#include <QByteArray>

namespace zenquil {

// How the bridge paces one message, judged from its top-level members only.
class BridgeFrame {
public:
    enum class Kind {
        Response,     // a response or error, or a cancellation: one at a time
        Notification, // sent only after every earlier message; also JSON that is no message
        Request,      // up to three at a time
        Unreadable,   // not JSON at all: from the application paced as a notification
    };

    // Pure; never fails. Batches: any response or cancellation makes a response, all
    // requests make a request, anything else a notification.
    static Kind classify(const QByteArray& message);

    // The same kinds for the application's messages, whose pacing is all that depends on
    // it: read from the top-level members alone, skipping over every value without building
    // it (a large answer costs a scan, not a parse). Text that is not JSON is a notification.
    static Kind classifyScanned(QByteArrayView message);
};

} // namespace zenquil
