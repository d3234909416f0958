// Feeds arbitrary bytes through the Agent Control admission path: the request parser, the
// request validator and the token store's token and session lookup, with and without counting.
// "@T0@" / "@T1@" in the input stand for the two registered panes' tokens, "@T9@" for a revoked
// one, and "@S0@" / "@S1@" for a session bound to each pane, so that the search reaches past
// the token check. Checks what an admission may look like and that the store's counts balance.
#include "AgentControl/Server/AgentControlHTTPRequestParser.h"
#include "AgentControl/Server/AgentControlRequestValidator.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Platform/Tracing/TracingService.h"

#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace zenquil;

namespace {

constexpr int kPort = 4711;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Fixture {
    TracingService tracing;
    std::shared_ptr<AgentControlTokenStore> store = std::make_shared<AgentControlTokenStore>(tracing);
    AgentControlLimits limits;
    AgentControlSource panes[2];
    QString tokens[3];
    const QString sessions[2] = {QStringLiteral("00000000-0000-4000-8000-000000000000"),
                                 QStringLiteral("11111111-1111-4111-8111-111111111111")};

    Fixture()
    {
        limits.maxRequestBodyBytes = 64;
        limits.maxRequestHeadBytes = 1024;
        limits.maxConcurrentRequestsPerCredential = 2;
        for (int i = 0; i < 2; ++i) {
            panes[i] = {QUuid::createUuid(), QStringLiteral("Pane"), QUuid::createUuid(), QStringLiteral("Tab"),
                        AgentControlScope::Pane};
            tokens[i] = store->registerCredential(panes[i], limits).bearerToken;
            check(store->bind(sessions[i], tokens[i], limits));
        }
        AgentControlSource gone{QUuid::createUuid(), QStringLiteral("Gone"), QUuid::createUuid(), QStringLiteral("Tab"),
                                AgentControlScope::Pane};
        tokens[2] = store->registerCredential(gone, limits).bearerToken;
        store->revoke(gone.paneID);
    }

    QByteArray expand(QByteArray bytes) const
    {
        bytes.replace("@T0@", tokens[0].toLatin1());
        bytes.replace("@T1@", tokens[1].toLatin1());
        bytes.replace("@T9@", tokens[2].toLatin1());
        bytes.replace("@S0@", sessions[0].toLatin1());
        bytes.replace("@S1@", sessions[1].toLatin1());
        return bytes;
    }

    // The pane whose current token this is, if any.
    int paneOf(QStringView token) const
    {
        for (int i = 0; i < 2; ++i)
            if (token == tokens[i])
                return i;
        return -1;
    }

    bool countsAreZero() const
    {
        for (const AgentControlSource& pane : panes)
            if (store->activeRequests(pane.paneID) != 0)
                return false;
        return true;
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void admit(Fixture& f, const AgentControlHTTPRequest& request, bool counting)
{
    AgentControlValidationContext context;
    context.method = request.method;
    context.sessionID = request.header(u"MCP-Session-Id");
    const AgentControlRequestValidator validator =
        AgentControlRequestValidator::forPort(f.store, kPort, f.limits, counting);
    const std::optional<AgentControlHTTPRefusal> refusal = validator.validate(request, context);
    if (refusal) {
        check(refusal->status == 400 || refusal->status == 401 || refusal->status == 403 || refusal->status == 413
              || refusal->status == 429);
        check(!refusal->text.isEmpty());
        check(f.countsAreZero());
        return;
    }
    // Admitted: the right host, no other origin, one current token, its own session.
    check(request.header(u"Host") == validator.expectedHost());
    const std::optional<QString> origin = request.header(u"Origin");
    check(!origin || *origin == validator.expectedOrigin());
    check(!request.body || request.body->size() <= f.limits.maxRequestBodyBytes);
    const std::optional<QString> authorization = request.header(u"Authorization");
    check(authorization.has_value());
    const std::optional<QStringView> token = AgentControlRequestValidator::bearerToken(*authorization);
    check(token.has_value());
    const int pane = f.paneOf(*token);
    check(pane >= 0);
    if (context.sessionID) {
        const std::optional<AgentControlSource> owner = f.store->source(*context.sessionID);
        check(owner && owner->paneID == f.panes[pane].paneID);
    }
    if (counting) {
        check(f.store->activeRequests(f.panes[pane].paneID) == 1);
        // The transport's second look at a counted request never refuses it for concurrency.
        const AgentControlRequestValidator second =
            AgentControlRequestValidator::forPort(f.store, kPort, f.limits, false);
        check(!second.validate(request, context));
        f.store->finishRequest(*token);
    }
    check(f.countsAreZero());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Fixture& f = fixture();
    const bool counting = (data[0] & 1) != 0;
    const QByteArray bytes = f.expand(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));

    AgentControlHTTPRequestParser parser(f.limits);
    parser.append(bytes);
    for (int requests = 0; requests < 8; ++requests) {
        if (parser.parse() != AgentControlHTTPRequestParser::Outcome::Request)
            break;
        admit(f, parser.takeRequest().request, counting);
        parser.restart();
    }

    // The lookup alone, over the raw input as a token and as a session identifier.
    const QString text = QString::fromUtf8(bytes);
    const qsizetype cut = text.indexOf(u'\n');
    const QString token = cut < 0 ? text : text.left(cut);
    const std::optional<QString> session = cut < 0 ? std::nullopt : std::optional<QString>(text.mid(cut + 1));
    const AgentControlSourceLookup lookup = f.store->source(token, session, f.limits, counting);
    if (const auto* source = std::get_if<AgentControlSource>(&lookup)) {
        const int pane = f.paneOf(token);
        check(pane >= 0 && source->paneID == f.panes[pane].paneID);
        if (counting)
            f.store->finishRequest(token);
    }
    check(f.countsAreZero());
    return 0;
}
