#pragma once

#include "Support/CancelToken.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace zenquil {

// The bytes at an address, or why there are none.
struct ReleaseFeedFetchResult {
    std::optional<QByteArray> body;
    QString error;
};

// Fetches the release feed, its signature and release files. Only https addresses are
// fetched; a body longer than maxBytes is refused.
class ReleaseFeedFetching {
public:
    virtual ~ReleaseFeedFetching() = default;
    virtual QCoro::Task<ReleaseFeedFetchResult> fetch(QUrl url, qint64 maxBytes, CancelToken cancelToken = {}) = 0;
};

} // namespace zenquil
