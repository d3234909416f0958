/*
 * Pins down which tools can supply each status line item and how that filters a layout. A catalog
 * item takes its tool set from the capability table, a custom field carries its own, and an
 * unknown id falls back to a default set. The visible rows, the catalog per tool and the list of
 * addable items are all checked against these sets. The last test covers the JSON form of a single
 * capability, both its exact output and the errors for bad input.
 */
#include "Models/StatusFactCapability.h"
#include "Models/StatusLineConfig.h"

#include "Support/DecodeError.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

QStringList itemIDs(const QList<StatusLineItem>& items)
{
    QStringList l;
    for (const StatusLineItem& item : items)
        l.append(item.id);
    return l;
}

// Reduces the visible rows to lists of ids, so a failed comparison shows which row or item was
// lost. Row ids are dropped on the way and need a check of their own.
QList<QStringList> visibleIDs(const StatusLineConfig& config, Harness h)
{
    QList<QStringList> rows;
    for (const StatusLineRow& row : config.visibleRows(h))
        rows.append(itemIDs(row.items));
    return rows;
}

TEST(StatusFactCapabilityTest, EveryCatalogItemHasACapabilityAndNoneIncludesTheShell)
{
    const auto& table = StatusLineConfig::itemCapabilities();
    // Together with the loop this rules out stray entries: the catalog has 29 distinct ids and
    // each must be found in a table of the same size.
    EXPECT_EQ(table.size(), 29);
    for (const QString& id : StatusLineConfig::catalogItemIDs()) {
        // Stops at a missing id, because value() would then return a default-built capability and
        // the checks after it would judge that instead.
        ASSERT_TRUE(table.contains(id)) << id.toStdString();
        EXPECT_FALSE(table.value(id).supportedHarnesses.contains(Harness::Shell)) << id.toStdString();
        EXPECT_FALSE(table.value(id).supportedHarnesses.isEmpty()) << id.toStdString();
    }
    EXPECT_EQ(table.value(QStringLiteral("effort")), StatusLineConfig::claudeCapability());
    EXPECT_EQ(StatusLineConfig::claudeCapability().missingBehavior, MissingStatusFactBehavior::Unsupported);
    EXPECT_EQ(table.value(QStringLiteral("model")).owner, StatusFactOwner::Merged);
    EXPECT_EQ(table.value(QStringLiteral("pr")).owner, StatusFactOwner::App);
}

TEST(StatusFactCapabilityTest, CatalogItemsPerTool)
{
    struct Case {
        Harness harness;
        qsizetype count;
    };
    // Claude's 29 is the whole catalog. Shell gets nothing, as no capability lists it.
    for (const Case& c : {Case{Harness::Claude, 29}, Case{Harness::Codex, 17}, Case{Harness::Cursor, 9},
                          Case{Harness::OpenCode, 13}, Case{Harness::Shell, 0}})
        EXPECT_EQ(StatusLineConfig::catalogItems(c.harness).size(), c.count) << harnessRawValue(c.harness).toStdString();

    // Order counts in both list comparisons. OpenCode's thirteen items are Cursor's nine plus
    // cost, sessionName, inputTokens and outputTokens.
    EXPECT_EQ(itemIDs(StatusLineConfig::catalogItems(Harness::Cursor)),
              (QStringList{"model", "worktree", "linesAdded", "linesRemoved", "duration", "version", "pr",
                           "profileName", "repo"}));
    EXPECT_EQ(itemIDs(StatusLineConfig::catalogItems(Harness::OpenCode)),
              (QStringList{"model", "worktree", "cost", "sessionName", "linesAdded", "linesRemoved", "duration",
                           "inputTokens", "outputTokens", "version", "pr", "profileName", "repo"}));
}

TEST(StatusFactCapabilityTest, DefaultLayoutPerToolDropsUnsupportedItemsAndEmptyRows)
{
    const StatusLineConfig config;
    // Cursor loses effort from the first default row and cost from the last. Nothing in the two
    // middle rows is supported, so they vanish and four rows become two.
    EXPECT_EQ(visibleIDs(config, Harness::Cursor),
              (QList<QStringList>{{"pr", "profileName", "model"}, {"worktree", "linesAdded", "linesRemoved"}}));
    EXPECT_EQ(visibleIDs(config, Harness::Codex),
              (QList<QStringList>{{"pr", "profileName", "model"},
                                  {"context", "contextRemaining"},
                                  {"inputTokens", "outputTokens"},
                                  {"worktree", "linesAdded", "linesRemoved"}}));
    // Row equality includes the row id, so this also shows that the filter hands back the original
    // rows and not new ones with the same items.
    EXPECT_EQ(config.visibleRows(Harness::Claude), config.rows);
    EXPECT_TRUE(config.visibleRows(Harness::Shell).isEmpty());
    // The kept rows keep their identity.
    EXPECT_EQ(config.visibleRows(Harness::Cursor)[1].id, config.rows[3].id);
}

TEST(StatusFactCapabilityTest, ToolSetOfCustomAndUnknownItems)
{
    // One field for Codex only, one id that neither the catalog nor the custom fields know, and an
    // empty row that must not show up for any tool.
    StatusLineConfig config;
    CustomStatusLineField codexOnly;
    codexOnly.label = QStringLiteral("Queue");
    codexOnly.command = QStringLiteral("true");
    codexOnly.supportedHarnesses = {Harness::Codex};
    config.customFields = {codexOnly};
    config.rows = {StatusLineRow({{codexOnly.id, codexOnly.label, codexOnly.sfSymbol},
                                  {QStringLiteral("mystery"), QStringLiteral("Mystery"), QStringLiteral("circle")}}),
                   StatusLineRow()};

    EXPECT_EQ(config.supportedHarnesses(codexOnly.id), HarnessSet{Harness::Codex});
    // The fallback set leaves out the shell, which is why the unknown item shows for Codex and
    // Claude below but not for Shell.
    EXPECT_EQ(config.supportedHarnesses(u"mystery"), StatusLineConfig::allHarnesses());
    EXPECT_EQ(visibleIDs(config, Harness::Codex), (QList<QStringList>{{codexOnly.id, "mystery"}}));
    EXPECT_EQ(visibleIDs(config, Harness::Claude), (QList<QStringList>{{"mystery"}}));
    EXPECT_TRUE(config.visibleRows(Harness::Shell).isEmpty());

    // A custom field may even take a catalog id; its own tool set wins.
    CustomStatusLineField shadow = codexOnly;
    // The catalog gives effort to Claude alone, so an answer of Codex can only come from the
    // field.
    shadow.id = QStringLiteral("effort");
    config.customFields = {shadow};
    EXPECT_EQ(config.supportedHarnesses(u"effort"), HarnessSet{Harness::Codex});
}

TEST(StatusFactCapabilityTest, AddableItemsLeaveOutPlacedAndUnsupportedItems)
{
    StatusLineConfig config;
    CustomStatusLineField cursorField;
    cursorField.label = QStringLiteral("Tests");
    cursorField.command = QStringLiteral("true");
    cursorField.supportedHarnesses = {Harness::Cursor};
    config.customFields = {cursorField};

    const QList<StatusLineItem> any = config.addableItems();
    // 29 catalog items plus one custom field, less the 16 placed by the default rows, leaves 14.
    EXPECT_EQ(any.size(), 29 + 1 - 16);
    EXPECT_FALSE(itemIDs(any).contains(QStringLiteral("pr")));
    EXPECT_EQ(any.last().id, cursorField.id);

    // Of Cursor's nine catalog items the default rows already hold six: pr, profileName, model,
    // worktree, linesAdded and linesRemoved. The other three remain, followed by the custom field.
    EXPECT_EQ(itemIDs(config.addableItems(Harness::Cursor)),
              (QStringList{"duration", "version", "repo", cursorField.id}));
    EXPECT_FALSE(itemIDs(config.addableItems(Harness::Claude)).contains(cursorField.id));
}

TEST(StatusFactCapabilityTest, JsonRoundTripAndRequiredKeys)
{
    const StatusFactCapability c = StatusLineConfig::claudeCodexCapability();
    const QByteArray json = c.toJson();
    // Compared byte for byte, so key order, the order of the tools and the compact form are all
    // part of the contract.
    EXPECT_EQ(json, QByteArray(R"({"owner":"harness","supportedHarnesses":["claude","codex"],"missingBehavior":"pending"})"));
    const auto back = StatusFactCapability::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);

    struct Case {
        const char* name;
        const char* json;
        DecodeError::Kind kind;
        const char* path;
    };
    // A missing key, a wrong JSON type and an unknown spelling each give a different kind. The
    // path names the offending member, with an index for an array element: "vim" is the second
    // tool, hence supportedHarnesses[1].
    const Case cases[] = {
        {"no missingBehavior", R"({"owner":"app","supportedHarnesses":[]})", DecodeError::Kind::KeyNotFound,
         "missingBehavior"},
        {"unknown owner", R"({"owner":"user","supportedHarnesses":[],"missingBehavior":"pending"})",
         DecodeError::Kind::DataCorrupted, "owner"},
        {"owner in capitals", R"({"owner":"App","supportedHarnesses":[],"missingBehavior":"pending"})",
         DecodeError::Kind::DataCorrupted, "owner"},
        {"no tools", R"({"owner":"app","missingBehavior":"pending"})", DecodeError::Kind::KeyNotFound,
         "supportedHarnesses"},
        {"unknown tool", R"({"owner":"app","supportedHarnesses":["claude","vim"],"missingBehavior":"pending"})",
         DecodeError::Kind::DataCorrupted, "supportedHarnesses[1]"},
        {"tools as a string", R"({"owner":"app","supportedHarnesses":"claude","missingBehavior":"pending"})",
         DecodeError::Kind::TypeMismatch, "supportedHarnesses"},
        {"unknown behaviour", R"({"owner":"app","supportedHarnesses":[],"missingBehavior":"later"})",
         DecodeError::Kind::DataCorrupted, "missingBehavior"},
    };
    for (const Case& c : cases) {
        // A fresh error for each case, so a result left by the previous one can't satisfy the
        // checks.
        DecodeError error;
        EXPECT_FALSE(StatusFactCapability::fromJson(c.json, &error)) << c.name;
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_EQ(error.path.toStdString(), c.path) << c.name;
    }
}

} // namespace
} // namespace zenquil
