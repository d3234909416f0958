/*
 * Pins down how a dictionary of build facts turns into a BuildProvenance and a
 * DistributionChannel. Commit and branch are required strings, while the commit date is optional
 * and is dropped when unreadable. The channel comes from an explicit entry if there is one, and
 * otherwise from the provenance, so the later tests build on the rules of the earlier ones. Inputs
 * are made with info(), which can also store values of the wrong type.
 */
#include "Platform/Build/BuildProvenance.h"
#include "Platform/Build/DistributionChannel.h"

#include "Support/Iso8601.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

const QString kCommit = QStringLiteral("2db5ed2bcd2b4f8b2793cee3abdb012e41001d30");

// A plain literal such as "main" is stored as a QString, while QByteArray, int and bool values
// keep their own types. That difference is what the wrong-type rows rely on.
QVariantMap info(std::initializer_list<std::pair<const char*, QVariant>> entries)
{
    QVariantMap map;
    for (const auto& [key, value] : entries)
        map.insert(QString::fromLatin1(key), value);
    return map;
}

TEST(BuildProvenance, NeedsANonEmptyCommitAndBranchAsStrings)
{
    // The number, the bytes and the bool would all convert to non-empty text through
    // QVariant::toString. Expecting no provenance for them means the stored type itself has to be
    // checked.
    const struct {
        const char* what;
        QVariantMap dictionary;
        bool present;
    } cases[] = {
        {"both", info({{"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", "main"}}), true},
        {"empty dictionary", {}, false},
        {"no commit", info({{"ZNQSourceBranch", "main"}}), false},
        {"no branch", info({{"ZNQSourceCommit", kCommit}}), false},
        {"empty commit", info({{"ZNQSourceCommit", ""}, {"ZNQSourceBranch", "main"}}), false},
        {"empty branch", info({{"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", ""}}), false},
        {"commit as a number", info({{"ZNQSourceCommit", 1234}, {"ZNQSourceBranch", "main"}}), false},
        {"branch as bytes", info({{"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", QByteArray("main")}}), false},
        {"bool branch", info({{"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", true}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildProvenance::from(c.dictionary).has_value(), c.present) << c.what;
}

TEST(BuildProvenance, KeepsValuesAsStored)
{
    // The commit is neither trimmed nor checked for the form of a hash, and the branch keeps its
    // capitals. The absent date leaves commitDate empty without rejecting the rest.
    const auto p = BuildProvenance::from(info({{"ZNQSourceCommit", "  abc "}, {"ZNQSourceBranch", "Feature/X"}}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->commit, QStringLiteral("  abc "));
    EXPECT_EQ(p->branch, QStringLiteral("Feature/X"));
    EXPECT_EQ(p->commitDate, std::nullopt);
}

TEST(BuildProvenance, ReadsOnlyInternetDateTimeAsTheCommitDate)
{
    // 14:30 at +02:00 is 12:30 UTC, so the first two rows must give this same Date.
    const Date utc = *Iso8601::parseDate(u"2024-05-01T12:30:00Z");
    // The accepted form is a full date, a T, whole seconds and a zone. The number 1714566600 is
    // the same instant in Unix seconds, yet it gives no date because it is not a string.
    const struct {
        const char* what;
        QVariant value;
        std::optional<Date> expected;
    } cases[] = {
        {"zone letter", QStringLiteral("2024-05-01T12:30:00Z"), utc},
        {"same instant with an offset", QStringLiteral("2024-05-01T14:30:00+02:00"), utc},
        {"date only", QStringLiteral("2024-05-01"), std::nullopt},
        {"space for T", QStringLiteral("2024-05-01 12:30:00Z"), std::nullopt},
        {"fractional seconds", QStringLiteral("2024-05-01T12:30:00.5Z"), std::nullopt},
        {"no zone", QStringLiteral("2024-05-01T12:30:00"), std::nullopt},
        {"a number", 1714566600, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = BuildProvenance::from(
            info({{"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", "main"}, {"ZNQSourceCommitDate", c.value}}));
        // An unreadable date must cost only the date; commit and branch are still reported.
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->commitDate, c.expected) << c.what;
    }
}

TEST(BuildProvenance, EqualityCoversEveryField)
{
    const BuildProvenance base{kCommit, QStringLiteral("main"), Date{1.0}};
    // The extra parentheses keep the macro from splitting the braced list at its commas. Each
    // unequal case below changes a single field, so a field left out of the comparison would be
    // noticed.
    EXPECT_EQ(base, (BuildProvenance{kCommit, QStringLiteral("main"), Date{1.0}}));
    EXPECT_NE(base, (BuildProvenance{kCommit, QStringLiteral("main"), std::nullopt}));
    EXPECT_NE(base, (BuildProvenance{kCommit, QStringLiteral("develop"), Date{1.0}}));
    EXPECT_NE(base, (BuildProvenance{QStringLiteral("x"), QStringLiteral("main"), Date{1.0}}));
}

TEST(DistributionChannel, RawValuesReadBackExactly)
{
    for (auto channel : {DistributionChannel::SourceMain, DistributionChannel::Dmg, DistributionChannel::Unknown})
        EXPECT_EQ(distributionChannelFromRawValue(distributionChannelRawValue(channel)), channel);
    EXPECT_EQ(distributionChannelRawValue(DistributionChannel::SourceMain), QStringLiteral("sourceMain"));
    // Matching is exact: letter case and a leading blank count, and the branch name "main" is not
    // a channel value.
    for (const char* other : {"DMG", "sourcemain", "", "main", " dmg"})
        EXPECT_EQ(distributionChannelFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(DistributionChannel, AnExplicitEntryWinsElseTheBranchDecides)
{
    using C = DistributionChannel;
    // A string entry settles the channel even when it is empty or unrecognised: "nightly" on main
    // gives Unknown. A number is not a string, so it is passed over and the main branch gives
    // SourceMain. Without an entry the branch must be exactly "main" and the commit must not be
    // empty, because otherwise there is no provenance to read.
    const struct {
        const char* what;
        QVariantMap dictionary;
        C expected;
    } cases[] = {
        {"dmg", info({{"ZNQDistributionChannel", "dmg"}}), C::Dmg},
        {"sourceMain", info({{"ZNQDistributionChannel", "sourceMain"}}), C::SourceMain},
        {"other letter case", info({{"ZNQDistributionChannel", "Dmg"}}), C::Unknown},
        {"entry beats the main branch",
         info({{"ZNQDistributionChannel", "nightly"}, {"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", "main"}}),
         C::Unknown},
        {"empty entry beats the main branch",
         info({{"ZNQDistributionChannel", ""}, {"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", "main"}}), C::Unknown},
        {"no entry, main", info({{"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", "main"}}), C::SourceMain},
        {"no entry, Main", info({{"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", "Main"}}), C::Unknown},
        {"no entry, other branch", info({{"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", "develop"}}), C::Unknown},
        {"no entry, empty commit", info({{"ZNQSourceCommit", ""}, {"ZNQSourceBranch", "main"}}), C::Unknown},
        {"number entry counts as missing",
         info({{"ZNQDistributionChannel", 1}, {"ZNQSourceCommit", kCommit}, {"ZNQSourceBranch", "main"}}),
         C::SourceMain},
        {"nothing", {}, C::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(distributionChannelFromInfoDictionary(c.dictionary), c.expected) << c.what;
}

} // namespace
} // namespace zenquil
