/*
 * Fetches one address into memory as a coroutine and returns either the whole body or an error
 * text. The size limit is applied while data arrives and again to the bytes finally read. After
 * the wait, the checks run from the specific causes to the general ones, so the text names the
 * real reason for a failure.
 */
#include "Services/Updates/NetworkReleaseFeedFetcher.h"

#include "Support/Async.h"
#include "Support/NoCookieJar.h"
#include "Support/UrlScheme.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace zenquil {

namespace {

ReleaseFeedFetchResult fetchFailure(const QString& error)
{
    return ReleaseFeedFetchResult{std::nullopt, error};
}

} // namespace

NetworkReleaseFeedFetcher::NetworkReleaseFeedFetcher() : network_(std::make_unique<QNetworkAccessManager>())
{
    network_->setCookieJar(new NoCookieJar);
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    network_->setTransferTimeout(int(kTransferTimeout.count()));
}

NetworkReleaseFeedFetcher::~NetworkReleaseFeedFetcher() = default;

QCoro::Task<ReleaseFeedFetchResult> NetworkReleaseFeedFetcher::fetch(QUrl url, qint64 maxBytes, CancelToken cancelToken)
{
    if (!UrlScheme::isHttps(url))
        co_return fetchFailure(QStringLiteral("Only https addresses are fetched."));

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QPointer<QNetworkReply> reply = network_->get(request);
    bool tooLarge = false;
    // Nothing is read until the end, so bytesAvailable() counts the whole body so far: with a
    // limit of 1024, 1024 bytes pass and 1025 abort the reply.
    const auto checkSize = [reply, maxBytes, &tooLarge] {
        if (reply && !tooLarge && reply->bytesAvailable() > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(), checkSize);
    const bool finished = co_await awaitReply(reply.data(), cancelToken);
    if (!reply)
        co_return fetchFailure(QStringLiteral("The request was dropped."));
    reply->deleteLater();
    // The handler writes to a local variable of this coroutine, while the reply lives on until the
    // event loop deletes it. A late readyRead must not reach the handler.
    QObject::disconnect(reply.data(), &QNetworkReply::readyRead, nullptr, nullptr);
    if (!finished)
        co_return fetchFailure(QStringLiteral("The request was cancelled."));
    // Comes before the reply's own error, because abort() sets one too and its text would hide the
    // size limit.
    if (tooLarge)
        co_return fetchFailure(QStringLiteral("The answer is larger than expected."));
    if (!UrlScheme::isHttps(reply->url()))
        co_return fetchFailure(QStringLiteral("The request was redirected away from https."));
    if (reply->error() != QNetworkReply::NoError)
        co_return fetchFailure(reply->errorString());
    // Without an HTTP status the attribute converts to 0, which is refused as well.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        co_return fetchFailure(QStringLiteral("The server answered with status %1.").arg(status));
    QByteArray body = reply->readAll();
    if (body.size() > maxBytes)
        co_return fetchFailure(QStringLiteral("The answer is larger than expected."));
    co_return ReleaseFeedFetchResult{std::move(body), QString()};
}

} // namespace zenquil
