/*
 * Four independent checks look at one HTTP request and answer with a finished refusal, or with
 * nullopt to let it pass. The classes stay private to this unit, and callers reach them through
 * the factory functions at the end. They keep no members: whatever they judge by comes from the
 * request, the context or the transport's session id, so one instance can serve several sessions.
 * The caller decides which checks run and in what order, and a check never relies on an earlier
 * one having run.
 */
#include "AgentControl/MCP/MCPStandardValidators.h"

#include "Support/HTTPMethod.h"

#include <QStringList>

namespace zenquil {

namespace {

MCPHTTPResponse refuseRequest(int status, const QString& message)
{
    return MCPHTTPResponse::withError(status, MCPError::withMessage(MCPError::Kind::InvalidRequest, message));
}

bool accepts(const QString& accept, QLatin1String mediaType)
{
    for (const QString& part : accept.split(QLatin1Char(',')))
        if (part.trimmed().startsWith(mediaType))
            return true;
    return false;
}

class AcceptValidator final : public MCPRequestValidator {
public:
    std::optional<MCPHTTPResponse> validate(const AgentControlHTTPRequest& request,
                                            const AgentControlValidationContext&,
                                            const std::optional<QString>&) const override
    {
        // A missing header reads as empty text, which accepts nothing, so it is refused like a
        // wrong one.
        const QString accept = request.header(u"Accept").value_or(QString());
        const bool json = accepts(accept, QLatin1String("application/json"));
        const bool events = accepts(accept, QLatin1String("text/event-stream"));
        // Both types are needed because a POST may be answered with an event stream or with a JSON
        // error. Methods other than POST and GET pass unchecked.
        if (HTTPMethod::is(request.method, "POST") && !(json && events))
            return refuseRequest(406, QStringLiteral(
                                   "Not Acceptable: Client must accept both application/json and text/event-stream"));
        if (HTTPMethod::is(request.method, "GET") && !events)
            return refuseRequest(406, QStringLiteral("Not Acceptable: Client must accept text/event-stream"));
        return std::nullopt;
    }
};

class ContentTypeValidator final : public MCPRequestValidator {
public:
    std::optional<MCPHTTPResponse> validate(const AgentControlHTTPRequest& request,
                                            const AgentControlValidationContext&,
                                            const std::optional<QString>&) const override
    {
        if (!HTTPMethod::is(request.method, "POST"))
            return std::nullopt;
        const QString type = request.header(u"Content-Type").value_or(QString());
        // Only the part before the first semicolon counts: "application/json; charset=utf-8" is
        // cut to "application/json" and passes. A missing header gives empty text and is refused.
        if (type.section(QLatin1Char(';'), 0, 0).trimmed() != QLatin1String("application/json"))
            return refuseRequest(415, QStringLiteral("Unsupported Media Type: Content-Type must be application/json"));
        return std::nullopt;
    }
};

class ProtocolVersionValidator final : public MCPRequestValidator {
public:
    std::optional<MCPHTTPResponse> validate(const AgentControlHTTPRequest& request,
                                            const AgentControlValidationContext& context,
                                            const std::optional<QString>&) const override
    {
        // The version is still being negotiated in the body of "initialize", so the header cannot
        // be held against it.
        if (context.isInitializationRequest)
            return std::nullopt;
        const std::optional<QString> version = request.header(u"MCP-Protocol-Version");
        // A client that sends no version header passes; only a version that is given and not in
        // the list is refused.
        if (!version || context.supportedProtocolVersions.contains(*version))
            return std::nullopt;
        return refuseRequest(400, QStringLiteral("Bad Request: Unsupported protocol version: ") + *version +
                               QStringLiteral(". Supported: ") +
                               context.supportedProtocolVersions.join(QStringLiteral(", ")));
    }
};

class SessionValidator final : public MCPRequestValidator {
public:
    std::optional<MCPHTTPResponse> validate(const AgentControlHTTPRequest& request,
                                            const AgentControlValidationContext& context,
                                            const std::optional<QString>& transportSessionID) const override
    {
        // The client learns its session id from the answer to "initialize", so it cannot send one
        // yet. A second "initialize" also passes here, and the transport refuses it after the
        // pipeline.
        if (context.isInitializationRequest)
            return std::nullopt;
        // Tested before the header, so a client that skipped "initialize" is told so whatever id
        // it sends. It also guards the dereference in the comparison below.
        if (!transportSessionID)
            return refuseRequest(400, QStringLiteral("Bad Request: Session not initialized"));
        const std::optional<QString> header = request.header(u"MCP-Session-Id");
        if (!header)
            return refuseRequest(400, QStringLiteral("Bad Request: Missing MCP-Session-Id header"));
        // A wrong id gets 404 rather than 400, which in MCP tells the client to start a new
        // session.
        if (*header != *transportSessionID)
            return refuseRequest(404, QStringLiteral("Not Found: Invalid or expired session ID"));
        return std::nullopt;
    }
};

} // namespace

std::shared_ptr<const MCPRequestValidator> MCPStandardValidators::accept()
{
    return std::make_shared<AcceptValidator>();
}

std::shared_ptr<const MCPRequestValidator> MCPStandardValidators::contentType()
{
    return std::make_shared<ContentTypeValidator>();
}

std::shared_ptr<const MCPRequestValidator> MCPStandardValidators::protocolVersion()
{
    return std::make_shared<ProtocolVersionValidator>();
}

std::shared_ptr<const MCPRequestValidator> MCPStandardValidators::session()
{
    return std::make_shared<SessionValidator>();
}

} // namespace zenquil
