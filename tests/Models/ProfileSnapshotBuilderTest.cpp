/*
 * Checks how a catalog and a hash of drafts keyed by id become the stored entries of a profile,
 * and how a stored option becomes a draft again. The catalog settles the order and which ids may
 * appear, while the drafts only supply the contents. Options and environment variables follow the
 * same selection rule but differ in how an empty value is stored. The last test goes the other
 * way, through seededValues and draft, where the catalog entry tells whether a single value may
 * seed a list.
 */
#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/ProfileSnapshotBuilder.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// The shown flag becomes isAvailable, which decides whether an entry is stored even without an
// enabled draft.
CLIOptionConfig option(const char* id, bool shown, bool multi = false)
{
    CLIOptionConfig o;
    o.id = QString::fromLatin1(id);
    o.isAvailable = shown;
    o.allowsMultipleValues = multi;
    return o;
}

EnvVarConfig variable(const char* id, bool shown)
{
    EnvVarConfig v;
    v.id = QString::fromLatin1(id);
    v.isAvailable = shown;
    return v;
}

// Reduces entries to their ids, so one comparison covers both membership and order.
QStringList optionIDs(const QList<ProfileCLIOption>& options)
{
    QStringList l;
    for (const ProfileCLIOption& o : options)
        l.append(o.id);
    return l;
}

TEST(ProfileSnapshotBuilderTest, ShownOptionsAlwaysStoredHiddenOnlyWhenEnabled)
{
    const QList<CLIOptionConfig> catalog{option("--a", true), option("--hidden", false), option("--b", true),
                                         option("--c", true)};
    QHash<QString, ProfileOptionDraft> states;
    const QList<ProfileCLIOption> none = ProfileSnapshotBuilder::cliOptions(catalog, states);
    EXPECT_EQ(optionIDs(none), (QStringList{"--a", "--b", "--c"}));
    // A shown option without a draft is stored switched off, with both values absent rather than
    // empty.
    for (const ProfileCLIOption& o : none)
        EXPECT_EQ(o, (ProfileCLIOption{o.id, false, std::nullopt, std::nullopt, false}));

    // A draft holds the enabled flag, the single value, the list of values and the flag stored as
    // showOnPaneCreate, in that order.
    states.insert(QStringLiteral("--c"), {true, QStringLiteral("x"), {}, true});
    states.insert(QStringLiteral("--hidden"), {true, {}, {}, false});
    states.insert(QStringLiteral("--not-in-catalog"), {true, QStringLiteral("y"), {}, true});
    const QList<ProfileCLIOption> built = ProfileSnapshotBuilder::cliOptions(catalog, states);
    // The enabled hidden option takes its catalog place between --a and --b, whatever the order of
    // insertion, and the id missing from the catalog is dropped although its draft is enabled.
    EXPECT_EQ(optionIDs(built), (QStringList{"--a", "--hidden", "--b", "--c"}));
    // Index 3 is --c because --hidden now occupies index 1. The draft's empty list is stored as
    // absent.
    EXPECT_EQ(built[3], (ProfileCLIOption{"--c", true, QStringLiteral("x"), std::nullopt, true}));

    // A hidden option whose draft is switched off leaves no trace, whatever else it holds.
    states.insert(QStringLiteral("--hidden"), {false, QStringLiteral("kept?"), {"v"}, true});
    EXPECT_EQ(optionIDs(ProfileSnapshotBuilder::cliOptions(catalog, states)), (QStringList{"--a", "--b", "--c"}));
}

TEST(ProfileSnapshotBuilderTest, OnlyEmptyValuesBecomeAbsent)
{
    const QList<CLIOptionConfig> catalog{option("--v", true, true)};
    struct Case {
        ProfileOptionDraft draft;
        std::optional<QString> value;
        std::optional<QStringList> values;
    };
    // Only emptiness counts, not blankness: a single space is kept, while a null string becomes
    // absent. A list holding one empty string has size 1, so it is not empty and is kept. The last
    // case shows that a switched-off draft of a shown option keeps both its values.
    const Case cases[] = {
        {{true, QStringLiteral(" "), {}, false}, QStringLiteral(" "), std::nullopt},
        {{true, QString(), {}, false}, std::nullopt, std::nullopt},
        {{true, QString(), {QString()}, false}, std::nullopt, QStringList{QString()}},
        {{false, QStringLiteral("a"), {"a", "b"}, false}, QStringLiteral("a"), QStringList{"a", "b"}},
    };
    for (const Case& c : cases) {
        const auto built = ProfileSnapshotBuilder::cliOptions(catalog, {{QStringLiteral("--v"), c.draft}});
        // Stops the test here on a wrong size, since the next checks index the first element.
        ASSERT_EQ(built.size(), 1);
        EXPECT_EQ(built[0].value, c.value);
        EXPECT_EQ(built[0].values, c.values);
    }
}

TEST(ProfileSnapshotBuilderTest, EnvironmentVariablesKeepTheirValueUnchanged)
{
    const QList<EnvVarConfig> catalog{variable("SHOWN", true), variable("HIDDEN", false), variable("OTHER", true)};
    QHash<QString, ProfileOptionDraft> states{{QStringLiteral("OTHER"), {true, QString(), {}, true}},
                                              {QStringLiteral("HIDDEN"), {true, QStringLiteral(" 1 "), {}, false}},
                                              {QStringLiteral("STRAY"), {true, QStringLiteral("x"), {}, true}}};
    const QList<ProfileEnvVar> built = ProfileSnapshotBuilder::environmentVariables(catalog, states);
    // A variable's value is a plain string, so an empty one stays empty instead of becoming
    // absent, and the spaces around 1 survive. STRAY is not in the catalog and is left out.
    EXPECT_EQ(built, (QList<ProfileEnvVar>{{"SHOWN", false, "", false},
                                           {"HIDDEN", true, " 1 ", false},
                                           {"OTHER", true, "", true}}));
    // Without its draft the hidden variable disappears, leaving SHOWN and OTHER.
    states.remove(QStringLiteral("HIDDEN"));
    EXPECT_EQ(ProfileSnapshotBuilder::environmentVariables(catalog, states).size(), 2);
}

TEST(ProfileSnapshotBuilderTest, SeededValuesAndDrafts)
{
    struct Case {
        const char* name;
        std::optional<QString> value;
        std::optional<QStringList> values;
        bool multi;
        QStringList expected;
    };
    // A non-empty stored list is used as it is, even when multi is false. An empty list counts
    // like a missing one, and then the single value is the source, but only when multi is true.
    // Spaces and tabs are trimmed from its ends, and what is left forms one element: "a b,c" stays
    // whole, and a blank value gives no element.
    const Case cases[] = {
        {"stored list wins", QStringLiteral("x"), QStringList{"a", "b"}, false, {"a", "b"}},
        {"empty list, padded word, multi", QStringLiteral("  word\t"), QStringList{}, true, {"word"}},
        {"empty list, padded word, single", QStringLiteral("  word\t"), QStringList{}, false, {}},
        {"never split", QStringLiteral("a b,c"), std::nullopt, true, {"a b,c"}},
        {"line breaks are not trimmed", QStringLiteral(" a\n"), std::nullopt, true, {"a\n"}},
        {"blank value", QStringLiteral(" \t "), std::nullopt, true, {}},
        {"no value", std::nullopt, std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        const ProfileCLIOption o{"--x", true, c.value, c.values, false};
        EXPECT_EQ(o.seededValues(c.multi), c.expected) << c.name;
    }

    const CLIOptionConfig multi = option("--dir", true, true);
    const CLIOptionConfig single = option("--dir", true, false);
    const ProfileCLIOption stored{"--dir", true, QStringLiteral(" /a "), std::nullopt, true};
    // The draft keeps the value with its spaces, while the list seeded from it is trimmed: " /a "
    // gives "/a". With the single-value entry the list stays empty.
    EXPECT_EQ(stored.draft(&multi), (ProfileOptionDraft{true, QStringLiteral(" /a "), {"/a"}, true}));
    EXPECT_EQ(stored.draft(&single), (ProfileOptionDraft{true, QStringLiteral(" /a "), {}, true}));
    // Without a catalog entry only a stored list of values survives.
    EXPECT_EQ(stored.draft(nullptr), (ProfileOptionDraft{true, QStringLiteral(" /a "), {}, true}));
    const ProfileCLIOption listed{"--dir", false, std::nullopt, QStringList{"/b"}, false};
    EXPECT_EQ(listed.draft(nullptr), (ProfileOptionDraft{false, QString(), {"/b"}, false}));
}

} // namespace
} // namespace zenquil
