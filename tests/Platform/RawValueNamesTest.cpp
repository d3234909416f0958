/*
 * Runs the shared raw value checks once for each of three enums through a typed suite, then pins a
 * few texts literally.
 */
#include "Platform/Build/DistributionChannel.h"
#include "Platform/DevelopmentRun/RecursiveDevelopmentRuntimeState.h"
#include "Platform/GitHub/GitHubCLIFailure.h"

#include "support/RawValueNamesChecks.h"

namespace zenquil {
namespace {

template <class E>
class PlatformRawValueNamesTest : public ::testing::Test {};

using StoredEnums = ::testing::Types<DistributionChannel, GitHubCLIFailure, RecursiveDevelopmentRuntimeState>;
// Both typed tests run for each type in StoredEnums, so another enum joins them by being added to
// that list.
TYPED_TEST_SUITE(PlatformRawValueNamesTest, StoredEnums);

TYPED_TEST(PlatformRawValueNamesTest, EveryCaseRoundTripsAndIsListedOnceInDeclarationOrder)
{
    test::expectEveryCaseRoundTrips<TypeParam>();
}

TYPED_TEST(PlatformRawValueNamesTest, NearMissesAreRefused)
{
    test::expectNearMissesRefused<TypeParam>();
}

TEST(PlatformRawValueNames, TheNamedHelpersKeepTheirTexts)
{
    // A round trip still passes when a text changes in both directions at once; only literals like
    // these notice it.
    EXPECT_EQ(distributionChannelRawValue(DistributionChannel::SourceMain), QStringLiteral("sourceMain"));
    EXPECT_EQ(gitHubCLIFailureRawValue(GitHubCLIFailure::MissingExecutable), QStringLiteral("missing_executable"));
    EXPECT_EQ(gitHubCLIFailureFromRawValue(u"stdin_write"), GitHubCLIFailure::StdinWrite);
    EXPECT_EQ(recursiveDevelopmentRuntimeStateFromRawValue(u"ready"), RecursiveDevelopmentRuntimeState::Ready);
}

} // namespace
} // namespace zenquil
