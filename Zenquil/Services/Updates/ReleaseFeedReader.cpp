/*
 * Runs an update check as a chain of coroutines: beginCheck launches runCheck, which awaits
 * readFeed and, when the user asked and an update was found, download. The coroutines work on
 * copies of the configuration and reach the reader only through a guarded pointer and deliver, so
 * the reader may be destroyed while a fetch is pending. An old check is retired in two ways: its
 * cancel token stops the coroutine, and its generation number voids deliveries already posted.
 * start has to come before a check, or the check aborts with an error.
 */
#include "Services/Updates/ReleaseFeedReader.h"

#include "Services/Updates/DottedVersion.h"
#include "Services/Updates/ReleaseFeedFetching.h"
#include "Services/Updates/ReleaseFeedSignature.h"
#include "Services/Updates/ReleaseFeedUserDriver.h"
#include "Support/Async.h"
#include "Support/PrivateFile.h"
#include "Support/UrlScheme.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

#include <utility>

namespace zenquil {

ReleaseFeedReader::ReleaseFeedReader(Configuration configuration, ReleaseFeedUserDriver* userDriver, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)), userDriver_(userDriver)
{
}

ReleaseFeedReader::~ReleaseFeedReader()
{
    if (running_)
        running_->cancel();
}

// Only the path grows, so a query stays behind it: "/a/feed.json?x=1" becomes
// "/a/feed.json.sig?x=1".
QUrl ReleaseFeedReader::signatureURL(const QUrl& feedURL)
{
    QUrl url = feedURL;
    url.setPath(feedURL.path() + QStringLiteral(".sig"));
    return url;
}

// The first problem found is the one reported. Calling it again clears the old error and checks
// afresh, and the result is kept for beginCheck to pass on.
std::optional<QString> ReleaseFeedReader::start()
{
    started_ = true;
    startError_.reset();
    const QUrl feed(configuration_.feedURL, QUrl::StrictMode);
    if (!UrlScheme::isHttps(feed))
        startError_ = QStringLiteral("The release feed address is not an https address.");
    else if (const auto key = ReleaseFeedSignature::decodePublicKey(configuration_.publicKey.toLatin1()))
        publicKey_ = *key;
    else
        startError_ = QStringLiteral("The release feed's public key is not a base64 Ed25519 key.");
    if (!startError_ && !DottedVersion::parse(configuration_.currentVersion))
        startError_ = QStringLiteral("The running version is not a dotted number.");
    if (!startError_ && !configuration_.fetcher)
        startError_ = QStringLiteral("The release feed cannot be fetched.");
    return startError_;
}

void ReleaseFeedReader::checkForUpdatesInBackground()
{
    beginCheck(false);
}

void ReleaseFeedReader::checkForUpdates()
{
    beginCheck(true);
}

// A failed or missing start is not reported here but handed to the coroutine, so that it arrives
// as an ordinary aborted check on a later turn.
void ReleaseFeedReader::beginCheck(bool userInitiated)
{
    if (running_)
        running_->cancel();
    CancelToken token;
    running_ = token;
    const quint64 generation = ++generation_;
    const std::optional<QString> error =
        started_ ? startError_ : std::optional<QString>(QStringLiteral("The release feed reader was not started."));
    startDetached(runCheck(QPointer<ReleaseFeedReader>(this), configuration_, error, publicKey_, token, generation,
                           userInitiated));
}

// The generation is compared when the posted action runs, not when it is posted, so a check begun
// in between silences this one.
void ReleaseFeedReader::deliver(quint64 generation, std::function<void(ReleaseFeedReader&)> action)
{
    postTo(this, [this, generation, action = std::move(action)] {
        if (generation == generation_)
            action(*this);
    });
}

// Each co_await may outlast the reader or the check, so the pointer and the token are tested again
// after each one, before anything is delivered.
QCoro::Task<void> ReleaseFeedReader::runCheck(QPointer<ReleaseFeedReader> self, Configuration configuration,
                                              std::optional<QString> startError, QByteArray publicKey,
                                              CancelToken token, quint64 generation, bool userInitiated)
{
    // The outcome starts as Aborted, so a start error needs only its text.
    CheckResult result;
    if (startError)
        result.error = *startError;
    else
        result = co_await readFeed(configuration, publicKey, token);
    if (!self || token.isCancelled())
        co_return;

    const bool download = userInitiated && result.outcome == Outcome::Found;
    self->deliver(generation, [result, download](ReleaseFeedReader& reader) {
        // A background check ends here; a user-initiated one keeps its token for the download.
        if (!download)
            reader.running_.reset();
        // The token is cleared before the signal goes out. A slot may start a new check at once,
        // and clearing afterwards would wipe that check's token.
        switch (result.outcome) {
        case Outcome::Found:
            emit reader.foundValidUpdate(result.item);
            break;
        case Outcome::None:
            emit reader.foundNoUpdate();
            break;
        case Outcome::Aborted:
            emit reader.abortedWithError(result.error);
            break;
        }
    });
    // A separate delivery after the signal: if a slot has started another check by then, the
    // generation has moved on and the user driver is not told about this one.
    if (userInitiated && result.outcome != Outcome::Found) {
        self->deliver(generation, [result](ReleaseFeedReader& reader) {
            if (!reader.userDriver_)
                return;
            if (result.outcome == Outcome::None)
                reader.userDriver_->presentNoUpdate();
            else
                reader.userDriver_->presentUpdateError(result.error);
        });
    }
    if (!download)
        co_return;

    const DownloadResult downloaded = co_await ReleaseFeedReader::download(configuration, result.item, token);
    if (!self || token.isCancelled())
        co_return;
    self->deliver(generation, [item = result.item, downloaded](ReleaseFeedReader& reader) {
        // The matching generation guarantees that this is still the token of this check and not of
        // a newer one.
        reader.running_.reset();
        if (!reader.userDriver_)
            return;
        if (downloaded.verifiedFilePath)
            reader.userDriver_->presentDownloadedUpdate(item, *downloaded.verifiedFilePath);
        else
            reader.userDriver_->presentUpdateError(downloaded.error);
    });
}

// Each early return leaves the outcome at Aborted and sets only the error. The signature is
// checked over the raw bytes as fetched, before any JSON is parsed, since decoding and writing
// them again could change them.
QCoro::Task<ReleaseFeedReader::CheckResult> ReleaseFeedReader::readFeed(Configuration configuration,
                                                                        QByteArray publicKey, CancelToken token)
{
    CheckResult result;
    const QUrl feedURL(configuration.feedURL, QUrl::StrictMode);
    // The fetcher stays alive for as long as this check uses it.
    const std::shared_ptr<ReleaseFeedFetching> fetcher = configuration.fetcher;

    const ReleaseFeedFetchResult feed = co_await fetcher->fetch(feedURL, kMaxFeedBytes, token);
    if (!feed.body) {
        result.error = QStringLiteral("The release feed could not be read: %1").arg(feed.error);
        co_return result;
    }
    const ReleaseFeedFetchResult signatureFile = co_await fetcher->fetch(signatureURL(feedURL), kMaxSignatureBytes, token);
    if (!signatureFile.body) {
        result.error = QStringLiteral("The release feed's signature could not be read: %1").arg(signatureFile.error);
        co_return result;
    }
    const std::optional<QByteArray> signature = ReleaseFeedSignature::decodeSignature(*signatureFile.body);
    if (!signature) {
        result.error = QStringLiteral("The release feed's signature is not one base64 Ed25519 signature.");
        co_return result;
    }
    if (!ReleaseFeedSignature::verify(*feed.body, *signature, publicKey)) {
        result.error = QStringLiteral("The release feed's signature does not match the feed.");
        co_return result;
    }

    // Only verified bytes are read from here on.
    QString decodeError;
    const std::optional<ReleaseFeedItem> item = ReleaseFeedItem::fromJson(*feed.body, &decodeError);
    if (!item) {
        result.error = decodeError;
        co_return result;
    }
    const std::optional<DottedVersion> offered = DottedVersion::parse(item->version);
    const std::optional<DottedVersion> running = DottedVersion::parse(configuration.currentVersion);
    result.item = *item;
    // Only a strictly newer version counts: with 1.2 running, an offered 1.3 is Found, while 1.2
    // or 1.1 gives None even though the feed is validly signed.
    result.outcome = offered && running && *offered > *running ? Outcome::Found : Outcome::None;
    co_return result;
}

QCoro::Task<ReleaseFeedReader::DownloadResult> ReleaseFeedReader::download(Configuration configuration,
                                                                           ReleaseFeedItem item, CancelToken token)
{
    DownloadResult result;
    const std::shared_ptr<ReleaseFeedFetching> fetcher = configuration.fetcher;
    // The signed length doubles as the size limit. For a length of 1000, an answer of 1001 bytes
    // is refused by the fetcher and one of 999 by the comparison below.
    const ReleaseFeedFetchResult file = co_await fetcher->fetch(item.url, item.length, token);
    if (!file.body) {
        result.error = QStringLiteral("The update could not be downloaded: %1").arg(file.error);
        co_return result;
    }
    if (file.body->size() != item.length) {
        result.error = QStringLiteral("The downloaded update does not have the length the release feed gives.");
        co_return result;
    }
    if (QCryptographicHash::hash(*file.body, QCryptographicHash::Sha256) != item.sha256) {
        result.error = QStringLiteral("The downloaded update does not match the release feed's SHA-256 digest.");
        co_return result;
    }
    // Verified before anything reaches the disk, so no unverified file is ever left to open.
    const QString path = QDir(configuration.downloadFolder).filePath(downloadFileName(item));
    QString writeError;
    // The folder is tested before the write, because QDir takes an empty path as the current
    // directory and the file would land there.
    if (configuration.downloadFolder.isEmpty() || !PrivateFile::write(path, *file.body, &writeError)) {
        result.error = QStringLiteral("The downloaded update could not be saved: %1").arg(writeError);
        co_return result;
    }
    result.verifiedFilePath = path;
    co_return result;
}

QString ReleaseFeedReader::downloadFileName(const ReleaseFeedItem& item)
{
    // The name comes from the address, so it must start with a letter or digit, which rules out
    // "..", and may hold no slash or space. "app-1.2.zip" is kept; "my app.zip" for version 1.2
    // becomes "zenquil-1.2".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,127}$"));
    const QString name = item.url.fileName();
    if (plain.match(name).hasMatch())
        return name;
    // The version is dotted numbers: safe in a file name.
    return QStringLiteral("zenquil-%1").arg(item.version);
}

} // namespace zenquil
