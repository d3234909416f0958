#include "Support/NoCookieJar.h"

namespace zenquil {

QList<QNetworkCookie> NoCookieJar::cookiesForUrl(const QUrl&) const
{
    return {};
}

bool NoCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&)
{
    return false;
}

} // namespace zenquil
