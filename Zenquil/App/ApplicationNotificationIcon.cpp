/*
 * Produces the icon a desktop notification carries, trying a theme name first and falling back to
 * raw RGBA pixels.
 */
#include "App/ApplicationNotificationIcon.h"

#include "Platform/Build/BuildInfo.h"

#include <QIcon>
#include <QImage>

namespace zenquil {

NotificationIcon ApplicationNotificationIcon::current()
{
    NotificationIcon icon;
    const QString themeName = QString::fromLatin1(BuildInfo::kBundleIdentifier);
    if (QIcon::hasThemeIcon(themeName)) {
        icon.themeName = themeName;
        return icon;
    }
    const QImage image = QIcon(QStringLiteral(":/icons/zenquil.svg"))
                             .pixmap(kImageSize, kImageSize)
                             .toImage()
                             .convertToFormat(QImage::Format_RGBA8888);
    // Neither a name nor pixels are set in this case, and the caller still gets an icon value
    // rather than an error.
    if (image.isNull())
        return icon;
    icon.width = image.width();
    icon.height = image.height();
    // Rows packed: the server is told a stride of four bytes per pixel.
    icon.rgba.reserve(qsizetype(icon.width) * icon.height * 4);
    // Copying exactly four bytes per pixel leaves out any padding at the end of a scan line; a 64
    // by 64 image gives 256 bytes per row and 16384 in all.
    for (int y = 0; y < image.height(); ++y)
        icon.rgba.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(icon.width) * 4);
    return icon;
}

} // namespace zenquil
