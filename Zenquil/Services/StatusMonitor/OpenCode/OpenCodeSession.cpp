/*
 * Turns JSON objects from an OpenCode server into value types, with an empty optional standing for
 * a decoding failure. Both decoders insist on an object first, read the fields next and ask the
 * decoder for its verdict last, so a half-filled record is not handed out.
 */
#include "Services/StatusMonitor/OpenCode/OpenCodeSession.h"

#include "Support/JsonDecoder.h"

namespace zenquil {

std::optional<OpenCodeSession> OpenCodeSession::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    OpenCodeSession session;
    session.id = d.requireString(u"id");
    session.title = d.optionalString(u"title");
    session.directory = d.optionalString(u"directory");
    session.parentID = d.optionalString(u"parentID");
    session.status = d.optionalString(u"status");
    session.cost = d.optionalDouble(u"cost");
    // Without a token object session.tokens stays unset, which differs from a token object that is
    // present with its counts missing.
    if (auto tokens = d.optionalChild(u"tokens"); tokens && tokens->requireObject()) {
        OpenCodeSessionTokens value;
        value.input = tokens->optionalInt(u"input");
        value.output = tokens->optionalInt(u"output");
        value.reasoning = tokens->optionalInt(u"reasoning");
        if (auto cache = tokens->optionalChild(u"cache"); cache && cache->requireObject()) {
            value.cacheRead = cache->optionalInt(u"read");
            value.cacheWrite = cache->optionalInt(u"write");
        }
        session.tokens = value;
    }
    if (auto model = d.optionalChild(u"model"); model && model->requireObject()) {
        OpenCodeSessionModel value;
        value.id = model->optionalString(u"id");
        value.providerID = model->optionalString(u"providerID");
        value.variant = model->optionalString(u"variant");
        session.model = value;
    }
    session.version = d.optionalString(u"version");
    if (auto time = d.optionalChild(u"time"); time && time->requireObject()) {
        OpenCodeSessionTime value;
        value.created = time->optionalInt(u"created");
        value.updated = time->optionalInt(u"updated");
        session.time = value;
    }
    // The reads above give no verdict of their own. This check speaks for them together, so it has
    // to stay after the last one; a field read below it would go unchecked.
    if (!d.ok())
        return std::nullopt;
    return session;
}

std::optional<OpenCodeHealth> OpenCodeHealth::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    OpenCodeHealth health;
    health.healthy = d.requireBool(u"healthy");
    health.version = d.optionalString(u"version");
    if (!d.ok())
        return std::nullopt;
    return health;
}

} // namespace zenquil
