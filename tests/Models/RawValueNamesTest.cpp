/*
 * Runs one pair of shared checks over a list of enums that have raw text values, then spot-checks
 * the named helper functions against the same values. The checks live in the support header as
 * templates, so covering another enum takes no more than adding it to the type list. These texts
 * are stored, so a changed spelling would no longer match what was written before.
 */
#include "Models/AgentControlSettings.h"
#include "Models/CustomFieldRenderValue.h"
#include "Models/ExistingWorktreeManagement.h"
#include "Models/ExitBehavior.h"
#include "Models/FocusModeTabSwitchBehavior.h"
#include "Models/Harness.h"
#include "Models/NotificationKind.h"
#include "Models/PaneAttentionEvent.h"
#include "Models/SidebarSide.h"
#include "Models/StatusFactCapability.h"
#include "Models/StatusLineConfig.h"
#include "Models/StatusLineIconOption.h"
#include "Models/WorktreeBaseRef.h"
#include "Models/WorktreeCleanupBehavior.h"

#include "support/RawValueNamesChecks.h"

namespace zenquil {
namespace {

// The fixture holds no state. GoogleTest instantiates it, with both typed tests, once for each
// enum in the list.
template <class E>
class RawValueNamesTest : public ::testing::Test {};

using StoredEnums = ::testing::Types<AgentControlInjectionPolicy, AgentControlScope, CustomFieldTint,
                                     ExistingWorktreeManagement, ExitBehavior, FocusModeTabSwitchBehavior, Harness,
                                     NotificationKind, PaneAttentionEvent::Source, SidebarSide, StatusFactOwner,
                                     MissingStatusFactBehavior, FactLabelStyle, RowAlignment, StatusLineIconCategory,
                                     WorktreeBaseRef, WorktreeCleanupBehavior>;
TYPED_TEST_SUITE(RawValueNamesTest, StoredEnums);

TYPED_TEST(RawValueNamesTest, EveryCaseRoundTripsAndIsListedOnceInDeclarationOrder)
{
    test::expectEveryCaseRoundTrips<TypeParam>();
}

TYPED_TEST(RawValueNamesTest, NearMissesAreRefused)
{
    test::expectNearMissesRefused<TypeParam>();
}

TEST(RawValueNames, TheNamedHelpersAreTheTable)
{
    // Spot checks of texts stored in files and spans: the named helpers answer from the table.
    EXPECT_EQ(exitBehaviorRawValue(ExitBehavior::AutoShell), QStringLiteral("autoShell"));
    // A text cannot be derived from the case name: AskOff is "ask_off", AutoShell is "autoShell"
    // and RawBell is just "bell".
    EXPECT_EQ(agentControlInjectionPolicyRawValue(AgentControlInjectionPolicy::AskOff), QStringLiteral("ask_off"));
    EXPECT_EQ(PaneAttentionEvent::rawValue(PaneAttentionEvent::Source::RawBell), QStringLiteral("bell"));
    EXPECT_EQ(statusLineIconCategoryFromRawValue(u"Network"), StatusLineIconCategory::Network);
    EXPECT_EQ(allExitBehaviors(), allCasesOf<ExitBehavior>());
    // "All tools" never holds the shell, though the shell has its raw value.
    EXPECT_EQ(allHarnesses(), (QList<Harness>{Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode}));
    // The shell can be read back from its text, so code going through allHarnesses must not expect
    // to meet every readable value.
    EXPECT_EQ(harnessFromRawValue(u"shell"), Harness::Shell);
}

} // namespace
} // namespace zenquil
