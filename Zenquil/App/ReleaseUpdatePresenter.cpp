#include "App/ReleaseUpdatePresenter.h"

#include "Services/Updates/DMGReleaseDetector.h"
#include "Services/Updates/ReleaseFeedUserDriver.h"
#include "Services/Updates/UpdateCheckCoordinator.h"
#include "Views/AlertBox.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace zenquil {

ReleaseUpdatePresenter::ReleaseUpdatePresenter(OpenFolder openFolder, QObject* parent)
    : QObject(parent)
    , openFolder_(std::move(openFolder))
{
    if (!openFolder_)
        openFolder_ = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
}

ReleaseUpdatePresenter::~ReleaseUpdatePresenter()
{
    if (message_)
        delete message_.data();
}

void ReleaseUpdatePresenter::follow(UpdateCheckCoordinator& coordinator)
{
    auto attachActive = [this, &coordinator] {
        auto* detector = dynamic_cast<DMGReleaseDetector*>(coordinator.activeDetector());
        attach(detector ? detector->userDriver() : nullptr);
    };
    connect(&coordinator, &UpdateCheckCoordinator::activeDetectorChanged, this, attachActive);
    attachActive();
}

void ReleaseUpdatePresenter::attach(ReleaseFeedUserDriver* driver)
{
    if (driver_ == driver)
        return;
    for (const QMetaObject::Connection& connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    driver_ = driver;
    if (!driver)
        return;
    connections_ << connect(driver, &ReleaseFeedUserDriver::downloadedUpdateReady, this,
                            &ReleaseUpdatePresenter::showDownloaded);
    connections_ << connect(driver, &ReleaseFeedUserDriver::noUpdateFound, this, &ReleaseUpdatePresenter::showNoUpdate);
    connections_ << connect(driver, &ReleaseFeedUserDriver::updateFailed, this, &ReleaseUpdatePresenter::showFailure);
}

QMessageBox* ReleaseUpdatePresenter::replaceMessage()
{
    if (message_)
        message_->deleteLater();
    QMessageBox* box = AlertBox::make(nullptr, QStringLiteral("release-update-message"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    message_ = box;
    return box;
}

void ReleaseUpdatePresenter::showDownloaded(const QString& version, const QString& verifiedFilePath)
{
    QMessageBox* box = replaceMessage();
    box->setIcon(QMessageBox::Information);
    box->setText(tr("Zenquil %1 has been downloaded and verified.").arg(version));
    // A Debian package is installed by apt, which owns the installed files: the app never
    // replaces its own.
    if (verifiedFilePath.endsWith(QLatin1String(".deb")))
        box->setInformativeText(tr("Install it with \u201Csudo apt-get install %1\u201D when you are ready.").arg(verifiedFilePath));
    else
        box->setInformativeText(tr("Install it from %1 when you are ready.").arg(verifiedFilePath));
    QPushButton* show = box->addButton(tr("Show in Folder"), QMessageBox::AcceptRole);
    show->setObjectName(QStringLiteral("release-update-show-folder"));
    box->addButton(tr("Later"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("release-update-later"));
    const QString folder = QFileInfo(verifiedFilePath).absolutePath();
    connect(show, &QPushButton::clicked, this, [this, folder] { openFolder_(folder); });
    box->open();
}

void ReleaseUpdatePresenter::showNoUpdate()
{
    QMessageBox* box = replaceMessage();
    box->setIcon(QMessageBox::Information);
    box->setText(tr("You're up to date."));
    box->setInformativeText(tr("This is the newest version of Zenquil."));
    box->addButton(QMessageBox::Ok);
    box->open();
}

void ReleaseUpdatePresenter::showFailure(const QString& message)
{
    QMessageBox* box = replaceMessage();
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("The update could not be completed."));
    box->setInformativeText(message);
    box->addButton(QMessageBox::Ok);
    box->open();
}

} // namespace zenquil
