#pragma once

#include <QUrl>

namespace zenquil {

class UrlScheme {
public:
    // A valid "https" address with a host: the only kind a release feed is fetched from.
    static bool isHttps(const QUrl& url) { return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty(); }
};

} // namespace zenquil
