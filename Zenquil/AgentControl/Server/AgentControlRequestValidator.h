#pragma once

#include "AgentControl/Server/AgentControlHTTPRefusal.h"
#include "AgentControl/Server/AgentControlHTTPRequest.h"
#include "AgentControl/Server/AgentControlLimits.h"
#include "AgentControl/Server/AgentControlValidationContext.h"

#include <QString>

#include <memory>
#include <optional>

namespace zenquil {

class AgentControlTokenStore;

// Admits or refuses one request to the Agent Control endpoint before any MCP processing.
// Checks, in order, the first failure deciding:
//   1. a body longer than maxRequestBodyBytes        413 "Request body exceeds the configured limit"
//   2. "Host" missing or not exactly expectedHost     403 "Host is not allowed"
//   3. "Origin" present and not exactly expectedOrigin 403 "Origin is not allowed"
//   4. "Authorization" missing                        401 "Missing bearer token"
//   5. not "Bearer " + a token without white space    400 "Malformed bearer token"
//   6. the token store's lookup of the token and the context's session fails: that failure's
//      status and text (401 invalid token, unknown or foreign session; 429 too many requests)
// Steps 1 to 5 never touch the store. A value without state of its own: build one per request
// on any thread; the store is shared.
//
// With tracksConcurrency an admitted request has been counted in flight and the caller must
// call AgentControlTokenStore::finishRequest once when it ends. Without it the request must
// already have been admitted with counting (the MCP transport's second look): the in-flight
// limit is then not tested again and nothing is counted.
class AgentControlRequestValidator {
public:
    AgentControlRequestValidator(std::shared_ptr<AgentControlTokenStore> tokenStore, QString expectedHost,
                                 QString expectedOrigin, AgentControlLimits limits, bool tracksConcurrency);

    // The validator for the listener's port: "127.0.0.1:<port>" and "http://127.0.0.1:<port>"
    // (port 0 while nothing is bound).
    static AgentControlRequestValidator forPort(std::shared_ptr<AgentControlTokenStore> tokenStore, int port,
                                                AgentControlLimits limits, bool tracksConcurrency);

    // Nothing when the request is admitted, else the refusal to send. Never throws.
    std::optional<AgentControlHTTPRefusal> validate(const AgentControlHTTPRequest& request,
                                                    const AgentControlValidationContext& context) const;

    const QString& expectedHost() const { return expectedHost_; }
    const QString& expectedOrigin() const { return expectedOrigin_; }
    const AgentControlLimits& limits() const { return limits_; }
    bool tracksConcurrency() const { return tracksConcurrency_; }

    // The token of an "Authorization" value of the form "Bearer <token>" (that spelling, one
    // blank, a non-empty token without any white space); nothing otherwise.
    static std::optional<QStringView> bearerToken(QStringView authorization);

private:
    std::shared_ptr<AgentControlTokenStore> tokenStore_;
    QString expectedHost_;
    QString expectedOrigin_;
    AgentControlLimits limits_;
    bool tracksConcurrency_;
};

} // namespace zenquil
