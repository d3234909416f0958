#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

namespace zenquil {

// The bridge's checked start-up facts: the loopback endpoint and the pane's bearer credential.
// The credential is a secret: it stays in this value and the transport built from it and is
// never logged or shown.
class MCPBridgeConfiguration {
public:
    // Reads MCPBridgeEnvironment's two variables from `environment` (nothing else). The endpoint
    // is checked fully before the credential is looked at. Throws MCPBridgeConfigurationError.
    explicit MCPBridgeConfiguration(const QMap<QString, QString>& environment);

    const QUrl& endpoint() const { return endpoint_; }
    const QString& bearerToken() const { return bearerToken_; }

private:
    QUrl endpoint_;
    QString bearerToken_;
};

} // namespace zenquil
