#pragma once

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace zenquil {

// A cookie jar that stores and returns nothing: our HTTP clients never carry cookies between
// requests.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
};

} // namespace zenquil
