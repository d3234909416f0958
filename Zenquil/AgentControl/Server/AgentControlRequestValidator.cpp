/*
 * Judges a request by its body size and headers first and asks the token store last, turning the
 * first failure into a status and text to send. The order matters because the store's lookup may
 * count the request in flight: a request refused earlier has taken nothing that must be given
 * back.
 */
#include "AgentControl/Server/AgentControlRequestValidator.h"

#include "AgentControl/Tokens/AgentControlTokenStore.h"

#include <QChar>

#include <utility>

namespace zenquil {

namespace {

AgentControlHTTPRefusal refusal(AgentControlAuthorizationFailure::Kind kind)
{
    const AgentControlAuthorizationFailure failure(kind);
    return {failure.httpStatus(), failure.message()};
}

// Tests whole code points, not UTF-16 halves, and catches tabs and no-break spaces as well as
// blanks.
bool containsWhiteSpace(QStringView text)
{
    for (const char32_t codePoint : text.toUcs4())
        if (QChar::isSpace(codePoint))
            return true;
    return false;
}

} // namespace

AgentControlRequestValidator::AgentControlRequestValidator(std::shared_ptr<AgentControlTokenStore> tokenStore,
                                                           QString expectedHost, QString expectedOrigin,
                                                           AgentControlLimits limits, bool tracksConcurrency)
    : tokenStore_(std::move(tokenStore))
    , expectedHost_(std::move(expectedHost))
    , expectedOrigin_(std::move(expectedOrigin))
    , limits_(limits)
    , tracksConcurrency_(tracksConcurrency)
{
}

AgentControlRequestValidator AgentControlRequestValidator::forPort(std::shared_ptr<AgentControlTokenStore> tokenStore,
                                                                   int port, AgentControlLimits limits,
                                                                   bool tracksConcurrency)
{
    const QString host = QStringLiteral("127.0.0.1:") + QString::number(port);
    return AgentControlRequestValidator(std::move(tokenStore), host, QStringLiteral("http://") + host, limits,
                                        tracksConcurrency);
}

std::optional<QStringView> AgentControlRequestValidator::bearerToken(QStringView authorization)
{
    constexpr QStringView scheme = u"Bearer ";
    if (!authorization.startsWith(scheme, Qt::CaseSensitive))
        return std::nullopt;
    // A second blank stays in the token, so "Bearer  abc" yields " abc" and is refused below.
    const QStringView token = authorization.mid(scheme.size());
    if (token.isEmpty() || containsWhiteSpace(token))
        return std::nullopt;
    // The result is a view into the caller's string, which must outlive it.
    return token;
}

std::optional<AgentControlHTTPRefusal> AgentControlRequestValidator::validate(
    const AgentControlHTTPRequest& request, const AgentControlValidationContext& context) const
{
    using Kind = AgentControlAuthorizationFailure::Kind;

    if (request.body && request.body->size() > limits_.maxRequestBodyBytes)
        return refusal(Kind::RequestTooLarge);

    const std::optional<QString> host = request.header(u"Host");
    if (!host || *host != expectedHost_)
        return refusal(Kind::InvalidHost);

    // A missing Origin passes, as clients other than browsers often send none; a literal "null" is
    // refused.
    if (const std::optional<QString> origin = request.header(u"Origin"); origin && *origin != expectedOrigin_)
        return refusal(Kind::InvalidOrigin);

    const std::optional<QString> authorization = request.header(u"Authorization");
    if (!authorization)
        return refusal(Kind::MissingToken);
    // Joined repeats ("Bearer a, Bearer b") hold a blank, so they end here too.
    const std::optional<QStringView> token = bearerToken(*authorization);
    // The status is set here directly; only the text comes from the failure kind.
    if (!token)
        return AgentControlHTTPRefusal{400, AgentControlAuthorizationFailure(Kind::MalformedToken).message()};

    // Keep this the last check: with tracksConcurrency_ a success is already counted, and a
    // refusal after it would leave that count held.
    const AgentControlSourceLookup lookup =
        tokenStore_->source(*token, context.sessionID, limits_, tracksConcurrency_);
    if (const auto* failure = std::get_if<AgentControlAuthorizationFailure>(&lookup))
        return refusal(failure->kind());
    return std::nullopt;
}

} // namespace zenquil
