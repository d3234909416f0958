/*
 * Checks that the listed sidebar sides survive conversion to their raw string and back, and that
 * near misses are refused.
 */
#include "Models/SidebarSide.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(SidebarSideTest, RawValuesRoundTripAndNothingElseReads)
{
    ASSERT_EQ(allSidebarSides(), (QList<SidebarSide>{SidebarSide::Left, SidebarSide::Right}));
    for (SidebarSide s : allSidebarSides())
        EXPECT_EQ(sidebarSideFromRawValue(sidebarSideRawValue(s)), s);
    EXPECT_EQ(sidebarSideRawValue(SidebarSide::Right).toStdString(), "right");
    // Reading is exact: capitals, a leading space and the empty string all fail.
    for (const char* other : {"Left", "RIGHT", "", " left", "centre"})
        EXPECT_FALSE(sidebarSideFromRawValue(QString::fromLatin1(other))) << other;
}

} // namespace
} // namespace zenquil
