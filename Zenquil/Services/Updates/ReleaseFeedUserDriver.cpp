/*
 * Turns each outcome of an update check into a Qt signal, taking just the version from the feed
 * item, so receivers don't need the item's type.
 */
#include "Services/Updates/ReleaseFeedUserDriver.h"

#include "Services/Updates/ReleaseFeedItem.h"

namespace zenquil {

void ReleaseFeedUserDriver::presentDownloadedUpdate(const ReleaseFeedItem& item, const QString& verifiedFilePath)
{
    emit downloadedUpdateReady(item.version, verifiedFilePath);
}

void ReleaseFeedUserDriver::presentNoUpdate()
{
    emit noUpdateFound();
}

void ReleaseFeedUserDriver::presentUpdateError(const QString& message)
{
    emit updateFailed(message);
}

} // namespace zenquil
