#pragma once

#include "Services/Updates/ReleaseFeedFetching.h"

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace zenquil {

// Fetches over HTTPS with QNetworkAccessManager: redirects only to https addresses, no
// cookies, a 200 answer required, and the body held to its limit. Lives on one thread.
class NetworkReleaseFeedFetcher : public ReleaseFeedFetching {
public:
    static constexpr std::chrono::milliseconds kTransferTimeout{30'000};

    NetworkReleaseFeedFetcher();
    ~NetworkReleaseFeedFetcher() override;

    QCoro::Task<ReleaseFeedFetchResult> fetch(QUrl url, qint64 maxBytes, CancelToken cancelToken = {}) override;

private:
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace zenquil
