#pragma once

#include <QObject>
#include <QString>

namespace zenquil {

struct ReleaseFeedItem;

// The release feed's side facing the user: what a user-initiated check ends with. The
// windows that present it connect to its signals.
class ReleaseFeedUserDriver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void presentDownloadedUpdate(const ReleaseFeedItem& item, const QString& verifiedFilePath);
    virtual void presentNoUpdate();
    virtual void presentUpdateError(const QString& message);

signals:
    // A release file whose length and SHA-256 matched the verified feed, ready to install.
    void downloadedUpdateReady(const QString& version, const QString& verifiedFilePath);
    void noUpdateFound();
    void updateFailed(const QString& message);
};

} // namespace zenquil
