#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace zenquil {

class ReleaseFeedUserDriver;
class UpdateCheckCoordinator;

// The windows of a user-started update from the signed release feed: the verified download
// ready to install, no newer release, or what went wrong. The file is only shown in its
// folder; installing it is the user's step. GUI thread only.
class ReleaseUpdatePresenter : public QObject {
    Q_OBJECT
public:
    // Opens a folder in the file manager; QDesktopServices when unset.
    using OpenFolder = std::function<void(const QString& folder)>;

    explicit ReleaseUpdatePresenter(OpenFolder openFolder = {}, QObject* parent = nullptr);
    ~ReleaseUpdatePresenter() override;

    // Follows the coordinator's detector: the release-feed detector's driver whenever one runs.
    void follow(UpdateCheckCoordinator& coordinator);
    // Presents what this driver reports, in place of any earlier one.
    void attach(ReleaseFeedUserDriver* driver);

    // The message on screen, if any.
    QMessageBox* currentMessage() const { return message_; }

private:
    void showDownloaded(const QString& version, const QString& verifiedFilePath);
    void showNoUpdate();
    void showFailure(const QString& message);
    QMessageBox* replaceMessage();

    OpenFolder openFolder_;
    QPointer<ReleaseFeedUserDriver> driver_;
    QPointer<QMessageBox> message_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace zenquil
