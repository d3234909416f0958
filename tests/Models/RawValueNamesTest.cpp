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

#include <QSet>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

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
    using E = TypeParam;
    const QList<E>& all = allCasesOf<E>();
    ASSERT_FALSE(all.isEmpty());
    QSet<QString> names;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // The table follows the declaration: its n-th row is the n-th enumerator.
        EXPECT_EQ(static_cast<int>(all[i]), int(i));
        const QString raw = rawValueOf(all[i]);
        EXPECT_FALSE(raw.isEmpty());
        EXPECT_EQ(fromRawValue<E>(raw), std::optional<E>(all[i])) << raw.toStdString();
        // A copy made from other storage matches as well as the table's own literal.
        EXPECT_EQ(fromRawValue<E>(QString(raw.constData(), raw.size())), std::optional<E>(all[i]));
        EXPECT_FALSE(names.contains(raw)) << raw.toStdString();
        names.insert(raw);
        EXPECT_NE(qHash(all[i]), qHash(all[(i + 1) % all.size()])) << "cases hash alike";
    }
    EXPECT_EQ(allRawValuesOf<E>().size(), all.size());
}

TYPED_TEST(RawValueNamesTest, NearMissesAreRefused)
{
    using E = TypeParam;
    EXPECT_FALSE(fromRawValue<E>(QString()));
    EXPECT_FALSE(fromRawValue<E>(QStringLiteral(" ")));
    for (E value : allCasesOf<E>()) {
        const QString raw = rawValueOf(value);
        const QString misses[] = {
            raw.toUpper() == raw ? raw.toLower() : raw.toUpper(),
            raw.left(1).toUpper() == raw.left(1) ? raw.left(1).toLower() + raw.mid(1) : raw.left(1).toUpper() + raw.mid(1),
            QLatin1Char(' ') + raw,
            raw + QLatin1Char(' '),
            raw.chopped(1),
            raw + QLatin1Char('s'),
            QLatin1Char('"') + raw + QLatin1Char('"'),
        };
        for (const QString& miss : misses)
            EXPECT_FALSE(fromRawValue<E>(miss)) << raw.toStdString() << " accepted as '" << miss.toStdString() << "'";
    }
}

TEST(RawValueNames, TheNamedHelpersAreTheTable)
{
    // Spot checks of texts stored in files and spans: the named helpers answer from the table.
    EXPECT_EQ(exitBehaviorRawValue(ExitBehavior::AutoShell), QStringLiteral("autoShell"));
    EXPECT_EQ(agentControlInjectionPolicyRawValue(AgentControlInjectionPolicy::AskOff), QStringLiteral("ask_off"));
    EXPECT_EQ(PaneAttentionEvent::rawValue(PaneAttentionEvent::Source::RawBell), QStringLiteral("bell"));
    EXPECT_EQ(statusLineIconCategoryFromRawValue(u"Network"), StatusLineIconCategory::Network);
    EXPECT_EQ(allExitBehaviors(), allCasesOf<ExitBehavior>());
    // "All tools" never holds the shell, though the shell has its raw value.
    EXPECT_EQ(allHarnesses(), (QList<Harness>{Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode}));
    EXPECT_EQ(harnessFromRawValue(u"shell"), Harness::Shell);
}

} // namespace
} // namespace zenquil
