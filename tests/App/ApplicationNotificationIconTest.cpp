#include "App/ApplicationNotificationIcon.h"

#include <QIcon>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(ApplicationNotificationIconTest, NamesTheInstalledIconElseCarriesTheBuiltInPixels)
{
    const NotificationIcon icon = ApplicationNotificationIcon::current();
    if (QIcon::hasThemeIcon(QStringLiteral("com.talmoro.zenquil"))) {
        EXPECT_EQ(icon.themeName, QStringLiteral("com.talmoro.zenquil"));
        return;
    }
    EXPECT_TRUE(icon.themeName.isEmpty());
    ASSERT_TRUE(icon.hasImage());
    EXPECT_EQ(icon.width, ApplicationNotificationIcon::kImageSize);
    EXPECT_EQ(icon.height, ApplicationNotificationIcon::kImageSize);
    // Some pixel of the logo is drawn (not fully transparent).
    bool drawn = false;
    for (qsizetype i = 3; i < icon.rgba.size() && !drawn; i += 4)
        drawn = static_cast<unsigned char>(icon.rgba.at(i)) != 0;
    EXPECT_TRUE(drawn);
}

} // namespace
} // namespace zenquil
