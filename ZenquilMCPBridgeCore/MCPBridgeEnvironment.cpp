/*
 * Builds the loopback endpoint text from a port and reads the port back out of such a text.
 * Reading checks the fixed prefix and path, parses what lies between them, then builds the
 * endpoint again from the result and compares. Both directions therefore depend on the same two
 * constants and cannot drift apart.
 */
#include "ZenquilMCPBridgeCore/MCPBridgeEnvironment.h"

namespace zenquil {

namespace {

constexpr char kPrefix[] = "http://127.0.0.1:";
constexpr char kPath[] = "/mcp";

QString endpointText(qint64 port)
{
    return QLatin1String(kPrefix) + QString::number(port) + QLatin1String(kPath);
}

} // namespace

std::optional<QUrl> MCPBridgeEnvironment::makeLoopbackEndpoint(qint64 port)
{
    if (port < 1 || port > 65535)
        return std::nullopt;
    return QUrl(endpointText(port), QUrl::StrictMode);
}

std::optional<int> MCPBridgeEnvironment::loopbackPort(const QString& endpoint)
{
    const QLatin1String prefix(kPrefix);
    const QLatin1String path(kPath);
    if (!endpoint.startsWith(prefix) || !endpoint.endsWith(path))
        return std::nullopt;
    const QStringView digits = QStringView(endpoint).mid(prefix.size(), endpoint.size() - prefix.size() - path.size());
    // Canonical decimal only: 1 to 5 ASCII digits without a leading zero.
    if (digits.isEmpty() || digits.size() > 5 || digits.front() == u'0')
        return std::nullopt;
    // Five digits at most give 99999, which fits an int, so the range check can wait until after
    // the loop. "8080" runs through 8, 80, 808 and 8080.
    int port = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port > 65535)
        return std::nullopt;
    // The rebuilt text must be the given one, character for character.
    const std::optional<QUrl> rebuilt = makeLoopbackEndpoint(port);
    if (!rebuilt || rebuilt->toString(QUrl::FullyEncoded) != endpoint)
        return std::nullopt;
    return port;
}

} // namespace zenquil
