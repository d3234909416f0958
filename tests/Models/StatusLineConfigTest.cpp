/*
 * Checks the status line layout in memory, without JSON: the fixed catalog, the default rows,
 * equality and the lookups. A layout combines rows of items with custom fields, and the items on
 * offer are the catalog followed by those fields. Row ids are generated for each default layout
 * and take part in equality, so two default layouts are never equal while a copy equals its
 * source. The flag that asks for a migration stays out of equality and is cleared in one call.
 */
#include "Models/StatusLineConfig.h"

#include <gtest/gtest.h>

#include <set>

namespace zenquil {
namespace {

// GoogleTest prints a std::string as readable text, which makes failures easier to follow than
// with QString.
std::string stdText(const QString& s)
{
    return s.toStdString();
}

QStringList ids(const QList<StatusLineItem>& items)
{
    QStringList l;
    for (const StatusLineItem& item : items)
        l.append(item.id);
    return l;
}

// Sets only the label and the command, so the id, the symbol and the rest come from the field's
// defaults. Tests rely on that, for example on the symbol "terminal".
CustomStatusLineField field(const QString& label)
{
    CustomStatusLineField f;
    f.label = label;
    f.command = QStringLiteral("echo ") + label;
    return f;
}

TEST(StatusLineConfigTest, CatalogHasTwentyNineUniqueIdsInMenuOrder)
{
    const QList<StatusLineItem>& all = StatusLineConfig::allItems();
    ASSERT_EQ(all.size(), 29);
    std::set<std::string> unique;
    for (const StatusLineItem& item : all) {
        unique.insert(stdText(item.id));
        EXPECT_FALSE(item.label.isEmpty()) << stdText(item.id);
        EXPECT_FALSE(item.sfSymbol.isEmpty()) << stdText(item.id);
    }
    // A set drops duplicates, so 29 entries here mean that no id occurs twice.
    EXPECT_EQ(unique.size(), 29u);
    // Both accessors must agree on order as well as content, since lists are compared element by
    // element.
    EXPECT_EQ(ids(all), StatusLineConfig::catalogItemIDs());
    EXPECT_EQ(stdText(all.first().id), "model");
    EXPECT_EQ(stdText(all.last().id), "apiDuration");

    // Spot checks of rows whose label differs from the id.
    struct Case {
        const char* id;
        const char* label;
        const char* symbol;
    };
    const Case cases[] = {
        {"context", "Context Used", "gauge.with.needle"},
        {"cacheCreation", "Cache Write", "arrow.up.doc"},
        {"repo", "Repository", "chevron.left.forwardslash.chevron.right"},
        {"rate7dReset", "7d Resets At", "arrow.clockwise.circle.fill"},
    };
    for (const Case& c : cases) {
        const auto meta = StatusLineConfig::itemMetadata(QString::fromLatin1(c.id));
        ASSERT_TRUE(meta) << c.id;
        EXPECT_EQ(stdText(meta->label), c.label);
        EXPECT_EQ(stdText(meta->symbol), c.symbol);
    }
}

// The legacy ids must stay out of the catalog. They are known only to the JSON decoder, which
// drops or replaces them, and an entry here would make them ordinary items.
TEST(StatusLineConfigTest, CatalogLookupIsCaseSensitiveAndKnowsNoLegacyIds)
{
    for (const char* id : {"Model", "gitWorktree", "worktreeBranch", "", "custom:x"})
        EXPECT_FALSE(StatusLineConfig::itemMetadata(QString::fromLatin1(id))) << id;
    EXPECT_FALSE(StatusLineConfig::catalogItem(u"MODEL"));
    const auto pr = StatusLineConfig::catalogItem(u"pr");
    // Needed before the dereference below, as the lookup returns an empty optional for an unknown
    // id.
    ASSERT_TRUE(pr);
    EXPECT_EQ(*pr, (StatusLineItem{QStringLiteral("pr"), QStringLiteral("PR"), QStringLiteral("arrow.triangle.pull")}));
}

TEST(StatusLineConfigTest, DefaultLayoutHasFourRowsOfCatalogItems)
{
    const StatusLineConfig config;
    ASSERT_EQ(config.rows.size(), 4);
    // Four rows of four distinct items. The 16 placed items are a number that other tests count
    // on, so a change here affects them too.
    const QList<QStringList> expected{
        {"pr", "profileName", "model", "effort"},
        {"context", "contextRemaining", "contextSize", "exceeds200k"},
        {"inputTokens", "outputTokens", "cacheRead", "cacheCreation"},
        {"worktree", "cost", "linesAdded", "linesRemoved"},
    };
    for (qsizetype r = 0; r < 4; ++r) {
        EXPECT_EQ(ids(config.rows[r].items), expected[r]) << r;
        EXPECT_FALSE(config.rows[r].id.isNull());
        // Compares whole items, so the default rows can't drift from the catalog's labels and
        // symbols.
        for (const StatusLineItem& item : config.rows[r].items)
            EXPECT_EQ(item, *StatusLineConfig::catalogItem(item.id));
    }
    EXPECT_EQ(config.factLabelStyle, FactLabelStyle::SymbolAndLabel);
    EXPECT_EQ(config.rowAlignment, RowAlignment::SpaceBetween);
    EXPECT_FALSE(config.showPercentagesAsText);
    EXPECT_TRUE(config.customFields.isEmpty());
    EXPECT_FALSE(config.needsPersistenceMigration);
}

TEST(StatusLineConfigTest, TwoDefaultLayoutsDifferOnlyInRowIdsAndAreNotEqual)
{
    const StatusLineConfig a;
    const StatusLineConfig b;
    ASSERT_EQ(a.rows.size(), b.rows.size());
    // Collects the ids of both layouts. Four rows each make eight, and fewer would mean an id
    // shared within a layout or between the two.
    std::set<QUuid> rowIDs;
    for (qsizetype r = 0; r < a.rows.size(); ++r) {
        EXPECT_EQ(a.rows[r].items, b.rows[r].items);
        rowIDs.insert(a.rows[r].id);
        rowIDs.insert(b.rows[r].id);
    }
    EXPECT_EQ(rowIDs.size(), 8u);
    EXPECT_FALSE(a == b);
}

TEST(StatusLineConfigTest, EqualityIgnoresOnlyTheMigrationFlag)
{
    StatusLineConfig a;
    a.customFields = {field(QStringLiteral("Load"))};
    // A copy keeps the row ids. A second default layout would differ in them, and the comparison
    // below would fail whatever the flags say.
    StatusLineConfig b = a;
    b.needsPersistenceMigration = true;
    b.customFields[0].needsPersistenceMigration = true;
    EXPECT_TRUE(a == b);

    // Applies one change to a new copy of the base layout and compares it with the original, so
    // each check stands for a single member and earlier changes don't add up.
    const auto differs = [&a](auto change) {
        StatusLineConfig c = a;
        change(c);
        return !(a == c);
    };
    EXPECT_TRUE(differs([](StatusLineConfig& c) { c.factLabelStyle = FactLabelStyle::LabelOnly; }));
    EXPECT_TRUE(differs([](StatusLineConfig& c) { c.rowAlignment = RowAlignment::Leading; }));
    EXPECT_TRUE(differs([](StatusLineConfig& c) { c.showPercentagesAsText = true; }));
    EXPECT_TRUE(differs([](StatusLineConfig& c) { c.customFields[0].command = QStringLiteral("true"); }));
    EXPECT_TRUE(differs([](StatusLineConfig& c) { c.rows[1].items.removeLast(); }));
    EXPECT_TRUE(differs([](StatusLineConfig& c) { c.rows[0].items[0].label = QStringLiteral("Pull"); }));
}

TEST(StatusLineConfigTest, UsedItemIdsCoverEveryRow)
{
    StatusLineConfig config;
    // 16 is the full four times four, so no item is placed twice in the default rows.
    EXPECT_EQ(config.usedItemIDs().size(), 16);
    EXPECT_TRUE(config.usedItemIDs().contains(QStringLiteral("linesRemoved")));

    config.rows = {};
    EXPECT_TRUE(config.usedItemIDs().isEmpty());
    // Rows without items add nothing, so a layout with rows can still use no ids.
    config.rows = {StatusLineRow(), StatusLineRow()};
    EXPECT_TRUE(config.usedItemIDs().isEmpty());
}

// Unlike addableItems(), this list takes no notice of what is placed already.
TEST(StatusLineConfigTest, AvailableItemsAppendCustomFieldsInFieldOrder)
{
    StatusLineConfig config;
    EXPECT_EQ(config.availableItems(), StatusLineConfig::allItems());

    CustomStatusLineField first = field(QStringLiteral("Load"));
    first.sfSymbol = QStringLiteral("cpu");
    const CustomStatusLineField second = field(QStringLiteral("Queue"));
    config.customFields = {first, second};
    // A field already placed in a row is still listed.
    config.rows[0].items.append({first.id, first.label, first.sfSymbol});

    const QList<StatusLineItem> items = config.availableItems();
    // 29 catalog items plus two fields. The fields therefore sit at indexes 29 and 30, in the
    // order in which they were added.
    ASSERT_EQ(items.size(), 31);
    EXPECT_EQ(items[29], (StatusLineItem{first.id, QStringLiteral("Load"), QStringLiteral("cpu")}));
    // The second field was given no symbol and shows the default one.
    EXPECT_EQ(items[30], (StatusLineItem{second.id, QStringLiteral("Queue"), QStringLiteral("terminal")}));
}

TEST(StatusLineConfigTest, CustomFieldLookupIsExact)
{
    StatusLineConfig config;
    const CustomStatusLineField f = field(QStringLiteral("Load"));
    config.customFields = {f};
    ASSERT_TRUE(config.customField(f.id));
    EXPECT_EQ(*config.customField(f.id), f);
    // Neither a change of case nor the bare prefix finds the field; the whole id has to match.
    EXPECT_FALSE(config.customField(f.id.toLower()));
    EXPECT_FALSE(config.customField(u"custom:"));
}

TEST(StatusLineConfigTest, MarkingTheMigrationHandledClearsEveryFlag)
{
    StatusLineConfig config;
    config.customFields = {field(QStringLiteral("A")), field(QStringLiteral("B"))};
    config.needsPersistenceMigration = true;
    // Only the second field is flagged, which shows that the clearing goes through the whole list
    // and doesn't stop at the layout or the first field.
    config.customFields[1].needsPersistenceMigration = true;
    config.markPersistenceMigrationHandled();
    EXPECT_FALSE(config.needsPersistenceMigration);
    for (const CustomStatusLineField& f : config.customFields)
        EXPECT_FALSE(f.needsPersistenceMigration);
}

// The raw values are what the JSON stores, so changing one would make saved layouts unreadable.
// Reading is case-sensitive: "SymbolOnly" is the enumerator's spelling, not the stored one.
TEST(StatusLineConfigTest, RawValuesRoundTripAndRejectOtherSpellings)
{
    for (FactLabelStyle s : allFactLabelStyles())
        EXPECT_EQ(factLabelStyleFromRawValue(factLabelStyleRawValue(s)), s);
    for (RowAlignment a : allRowAlignments())
        EXPECT_EQ(rowAlignmentFromRawValue(rowAlignmentRawValue(a)), a);
    EXPECT_EQ(stdText(factLabelStyleRawValue(FactLabelStyle::SymbolAndLabel)), "symbolAndLabel");
    EXPECT_EQ(stdText(rowAlignmentRawValue(RowAlignment::SpaceBetween)), "spaceBetween");
    EXPECT_FALSE(factLabelStyleFromRawValue(u"SymbolOnly"));
    EXPECT_FALSE(rowAlignmentFromRawValue(u"trailing"));
}

// Despite the name this is not every harness. Unknown items fall back to this set, so adding the
// shell here would make them appear there.
TEST(StatusLineConfigTest, AllHarnessesLeavesOutTheShell)
{
    const HarnessSet& all = StatusLineConfig::allHarnesses();
    EXPECT_EQ(all, (HarnessSet{Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode}));
}

} // namespace
} // namespace zenquil
