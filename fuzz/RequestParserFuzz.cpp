// Feeds arbitrary bytes, cut into arbitrary pieces, through the Agent Control request parser
// and checks what every parsed request may look like.
#include "AgentControl/Server/AgentControlHTTPRequestParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using zenquil::AgentControlHTTPRequestParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    zenquil::AgentControlLimits limits;
    limits.maxRequestBodyBytes = 64;
    limits.maxRequestHeadBytes = 512;
    AgentControlHTTPRequestParser parser(limits);
    // The first byte picks the piece size, so splits at every position get explored.
    const size_t piece = size_t(data[0] % 16) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    int requests = 0;
    // Keeps going after the last piece is appended, since one piece can complete several requests
    // and those still pending must be parsed too.
    for (size_t at = 0; at < length || parser.hasPending();) {
        if (at < length) {
            // With a first byte of 18 the piece size is 18 % 16 + 1 = 3, so 7 remaining bytes go
            // in as 3, 3 and 1.
            const size_t n = std::min(piece, length - at);
            parser.append(QByteArrayView(bytes + at, qsizetype(n)));
            at += n;
        }
        const auto outcome = parser.parse();
        if (outcome == AgentControlHTTPRequestParser::Outcome::Malformed ||
            outcome == AgentControlHTTPRequestParser::Outcome::HeadTooLarge ||
            outcome == AgentControlHTTPRequestParser::Outcome::DeclaredBodyTooLarge)
            return 0;
        if (outcome == AgentControlHTTPRequestParser::Outcome::NeedMore) {
            // The input ended inside a request. Pending bytes alone would keep the loop condition
            // true, so without this break it would spin.
            if (at >= length)
                break;
            continue;
        }
        const AgentControlHTTPRequestParser::Parsed parsed = parser.takeRequest();
        if (parsed.request.body && parsed.request.body->size() > limits.maxRequestBodyBytes)
            std::abort();
        // A request flagged as too large must not carry a body as well.
        if (parsed.bodyTooLarge && parsed.request.body)
            std::abort();
        if (parsed.request.method.isEmpty())
            std::abort();
        qsizetype headBytes = 0;
        // Counts names and values without separators or the request line, so the sum can only fall
        // short of the real head size.
        for (const auto& [name, value] : parsed.request.headers)
            headBytes += name.size() + value.size();
        if (headBytes > limits.maxRequestHeadBytes)
            std::abort();
        // Every request must use up at least one byte, which also bounds this loop.
        if (++requests > int(length))
            std::abort();
        parser.restart();
    }
    return 0;
}
