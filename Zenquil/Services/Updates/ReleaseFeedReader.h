#pragma once

#include "Services/Updates/ReleaseFeedItem.h"
#include "Support/CancelToken.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

class ReleaseFeedFetching;
class ReleaseFeedUserDriver;

// Our release-feed updater. A check fetches "feed.json" and the "feed.json.sig" beside it,
// verifies the Ed25519 signature over the exact feed bytes against the build's public key,
// and compares the feed's version with the running one. It never checks on its own, and
// each check ends with exactly one of the three outcome signals, delivered on a later turn
// of the event loop; a newer check replaces a running one, which then reports nothing.
// A user-initiated check that finds an update also downloads the release file, checks its
// length and SHA-256 against the verified feed, and only then hands it to the user driver.
class ReleaseFeedReader : public QObject {
    Q_OBJECT
public:
    // Room for the feed and its signature; a larger answer is refused.
    static constexpr qint64 kMaxFeedBytes = 65536;
    static constexpr qint64 kMaxSignatureBytes = 1024;

    struct Configuration {
        // The address of "feed.json"; the signature is the same address with ".sig" appended.
        QString feedURL;
        // Base64 of the 32-byte Ed25519 public key.
        QString publicKey;
        // The running version, dotted numbers.
        QString currentVersion;
        std::shared_ptr<ReleaseFeedFetching> fetcher;
        // Where verified release files are kept.
        QString downloadFolder;
    };

    ReleaseFeedReader(Configuration configuration, ReleaseFeedUserDriver* userDriver, QObject* parent = nullptr);
    ~ReleaseFeedReader() override;

    // Checks the configuration; the error says what is wrong. Checks after a failed start
    // abort with that error.
    std::optional<QString> start();
    void checkForUpdatesInBackground();
    void checkForUpdates();

    // The signature's address for a feed address.
    static QUrl signatureURL(const QUrl& feedURL);

signals:
    void foundValidUpdate(const zenquil::ReleaseFeedItem& item);
    void foundNoUpdate();
    void abortedWithError(const QString& description);

private:
    enum class Outcome { Found, None, Aborted };
    struct CheckResult {
        Outcome outcome = Outcome::Aborted;
        ReleaseFeedItem item;
        QString error;
    };
    struct DownloadResult {
        std::optional<QString> verifiedFilePath;
        QString error;
    };

    void beginCheck(bool userInitiated);
    // Delivers on a later turn, and only while the check is still the current one.
    void deliver(quint64 generation, std::function<void(ReleaseFeedReader&)> action);
    static QCoro::Task<void> runCheck(QPointer<ReleaseFeedReader> self, Configuration configuration,
                                      std::optional<QString> startError, QByteArray publicKey, CancelToken token,
                                      quint64 generation, bool userInitiated);
    static QCoro::Task<CheckResult> readFeed(Configuration configuration, QByteArray publicKey, CancelToken token);
    static QCoro::Task<DownloadResult> download(Configuration configuration, ReleaseFeedItem item, CancelToken token);
    // The release file's name in the download folder: the address's own name when it is
    // plain, else one made from the version.
    static QString downloadFileName(const ReleaseFeedItem& item);

    Configuration configuration_;
    QPointer<ReleaseFeedUserDriver> userDriver_;
    bool started_ = false;
    std::optional<QString> startError_;
    QByteArray publicKey_;
    std::optional<CancelToken> running_;
    quint64 generation_ = 0;
};

} // namespace zenquil
