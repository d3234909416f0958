/*
 * Builds the client's two exception types and turns any caught exception into text for a span.
 * Each exception computes its text once, on construction, and keeps it as a std::string, so what()
 * can return a pointer that lives as long as the object.
 */
#include "Services/StatusMonitor/OpenCode/OpenCodeServerClientError.h"


#include <utility>

namespace zenquil {

// what_ is built by calling description() on the half-built object, which works because what_ is
// declared last in the class: the other members are already set by then. Moving it up in the
// header would read uninitialised members.
OpenCodeServerClientError::OpenCodeServerClientError(Kind kind, int status, QString text, qint64 limitBytes)
    : kind_(kind), status_(status), limitBytes_(limitBytes), text_(std::move(text)), what_(description().toStdString())
{
}

OpenCodeServerClientError OpenCodeServerClientError::unexpectedStatus(int status)
{
    return {Kind::UnexpectedStatus, status, {}};
}

OpenCodeServerClientError OpenCodeServerClientError::decodingFailed(const QString& underlying)
{
    return {Kind::DecodingFailed, 0, underlying};
}

OpenCodeServerClientError OpenCodeServerClientError::forbiddenTUIEndpoint(const QString& path)
{
    return {Kind::ForbiddenTUIEndpoint, 0, path};
}

OpenCodeServerClientError OpenCodeServerClientError::missingPort() { return {Kind::MissingPort, 0, {}}; }

OpenCodeServerClientError OpenCodeServerClientError::invalidURL() { return {Kind::InvalidURL, 0, {}}; }

// The limit is part of the text: 1024 gives "answerTooLarge(1024 bytes)".
OpenCodeServerClientError OpenCodeServerClientError::answerTooLarge(qint64 limitBytes)
{
    return {Kind::AnswerTooLarge, 0, {}, limitBytes};
}

QString OpenCodeServerClientError::description() const
{
    switch (kind_) {
    case Kind::UnexpectedStatus:
        return QStringLiteral("unexpectedStatus(%1)").arg(status_);
    case Kind::DecodingFailed:
        return QStringLiteral("decodingFailed(%1)").arg(text_);
    case Kind::ForbiddenTUIEndpoint:
        return QStringLiteral("forbiddenTUIEndpoint(%1)").arg(text_);
    case Kind::MissingPort:
        return QStringLiteral("missingPort");
    case Kind::InvalidURL:
        return QStringLiteral("invalidURL");
    case Kind::AnswerTooLarge:
        return QStringLiteral("answerTooLarge(%1 bytes)").arg(limitBytes_);
    }
    return {};
}

// what_ reads message_, not the parameter, which has been moved from by then; message_ must
// therefore stay declared before what_.
OpenCodeTransportError::OpenCodeTransportError(int networkError, QString message)
    : networkError_(networkError), message_(std::move(message)), what_(message_.toStdString())
{
}

// The pointer must not be null, as std::rethrow_exception requires. The std::exception handler has
// to come after the two client types, since both derive from it and would otherwise be caught
// there.
QString openCodeErrorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OpenCodeServerClientError& e) {
        return e.description();
    } catch (const OpenCodeTransportError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace zenquil
