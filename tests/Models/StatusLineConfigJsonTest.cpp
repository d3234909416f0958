/*
 * Fixes the stored JSON form of a status line layout: the exact bytes written, the defaults for
 * absent members, the migration of older data and the errors for malformed input. Decoding goes
 * through a fixture that passes in the event recorder of its own tracing service, so a test can
 * compare both the resulting layout and the migration events. The table tests clear those events
 * before a case whenever they compare them case by case. A layout also reports whether it needs
 * saving again, and equality ignores that flag, so it is checked separately.
 */
#include "Models/StatusLineConfig.h"

#include "Platform/Tracing/TracingService.h"
#include "Support/DecodeError.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Event = TracingService::RecordedEvent;

// Repeated inside kField as literal text. The two must stay the same, or the cases with a custom
// item would no longer find their field.
const char* const kFieldID = "custom:11111111-2222-3333-4444-555555555555";
// Row ids are written in upper case, so these constants match the encoder's output as they stand.
const char* const kRowA = "0A1B2C3D-0000-4000-8000-000000000001";
const char* const kRowB = "0A1B2C3D-0000-4000-8000-000000000002";
// A field with every key, so it does not by itself ask for a migration.
const char* const kField = R"({"id":"custom:11111111-2222-3333-4444-555555555555","label":"Load","sfSymbol":"cpu",)"
                           R"("command":"uptime","supportedHarnesses":["claude"]})";

std::string str(const QString& s)
{
    return s.toStdString();
}

// The id must be in the catalog, because the optional is dereferenced without a check. Expected
// items built this way follow the catalog if a label or symbol changes there.
StatusLineItem cat(const char* id)
{
    return *StatusLineConfig::catalogItem(QString::fromLatin1(id));
}

// For items that are not plain catalog entries: custom fields, unknown ids, or a catalog id with a
// stored symbol of its own.
StatusLineItem item(const char* id, const char* label, const char* symbol)
{
    return {QString::fromUtf8(id), QString::fromUtf8(label), QString::fromUtf8(symbol)};
}

// Used for failure messages only. Each row becomes a bracketed list of id|label|symbol, which
// shows at once which part of an item differs.
std::string describe(const QList<QList<StatusLineItem>>& rows)
{
    std::string out;
    for (const auto& row : rows) {
        out += "[";
        for (const StatusLineItem& i : row)
            out += " " + str(i.id) + "|" + str(i.label) + "|" + str(i.sfSymbol);
        out += " ]";
    }
    return out;
}

// Strips the row ids, which are generated anew for default and legacy layouts and so can't be
// compared with fixed values.
QList<QList<StatusLineItem>> itemsOf(const StatusLineConfig& config)
{
    QList<QList<StatusLineItem>> rows;
    for (const StatusLineRow& row : config.rows)
        rows.append(row.items);
    return rows;
}

std::string describe(const QList<Event>& events)
{
    std::string out;
    for (const Event& e : events) {
        out += str(e.name) + "{";
        for (auto it = e.attributes.cbegin(); it != e.attributes.cend(); ++it)
            out += str(it.key()) + "=" + str(it.value()) + ";";
        out += "} ";
    }
    return out;
}

// Builds the expected event for a removed gitWorktree item. Both numbers count from zero and are
// recorded as decimal strings; the position is the one in the stored list, before anything is
// removed.
Event dropped(int row, int position)
{
    return {QStringLiteral("statusline.migration.gitworktree_dropped"),
            {{QStringLiteral("row_index"), QString::number(row)}, {QStringLiteral("position"), QString::number(position)}}};
}

// Builds the expected event for a worktreeBranch item. The substitute flag is true when the item
// turned into worktree, and false when a worktree item was already there and the old one was
// simply dropped.
Event merged(int row, int position, bool substitute)
{
    return {QStringLiteral("statusline.migration.worktreebranch_merged"),
            {{QStringLiteral("row_index"), QString::number(row)},
             {QStringLiteral("position"), QString::number(position)},
             {QStringLiteral("substitute"), substitute ? QStringLiteral("true") : QStringLiteral("false")}}};
}

// GoogleTest builds a new fixture for each test, so events never leak from one test into another.
// Within a test they pile up until clearEvents() is called.
class StatusLineConfigJsonTest : public ::testing::Test {
protected:
    // Capture has to be on before the first decode, since the tests read the events back from the
    // service afterwards.
    void SetUp() override { tracing_.setTestCaptureEnabled(true); }

    // Every decode in these tests goes through here, so all of them report to the same tracing
    // service and events() sees what they recorded.
    std::optional<StatusLineConfig> decode(const QByteArray& json, DecodeError* error = nullptr)
    {
        return StatusLineConfig::fromJson(json, tracing_.eventRecorder(), error);
    }
    QList<Event> events() const { return tracing_.recordedEventsForTesting(); }
    void clearEvents() { tracing_.setRecordedEventsForTesting({}); }

    TracingService tracing_;
};

TEST_F(StatusLineConfigJsonTest, EncodesTheFiveKeysInOrderWithExactText)
{
    StatusLineConfig config;
    CustomStatusLineField field;
    field.id = QString::fromLatin1(kFieldID);
    field.label = QStringLiteral("Load");
    field.sfSymbol = QStringLiteral("cpu");
    // The slash is here on purpose: the encoder writes it as \/, as the expected text shows.
    field.command = QStringLiteral("uptime | cut -d/ -f1");
    // Given as Codex then Claude but written as claude, codex, so the output doesn't depend on the
    // order in which the tools were listed.
    field.supportedHarnesses = {Harness::Codex, Harness::Claude};
    config.customFields = {field};
    // The first id is parsed from lower case and still comes out in upper case. The second row is
    // empty and must be written with an empty items array, not left out.
    config.rows = {
        StatusLineRow(QUuid::fromString(QString::fromLatin1(kRowA).toLower()),
                      {cat("model"), item(kFieldID, "Load", "cpu")}),
        StatusLineRow(QUuid::fromString(QString::fromLatin1(kRowB)), {}),
    };
    config.factLabelStyle = FactLabelStyle::LabelOnly;
    config.rowAlignment = RowAlignment::Leading;
    config.showPercentagesAsText = true;
    config.needsPersistenceMigration = true; // never written

    // The interval of 15 and the timeout of 10 are never set above; they are the field's defaults
    // and are written all the same. No migration flag appears, although it is set on the layout.
    const QByteArray expected
        = R"({"rows":[{"id":"0A1B2C3D-0000-4000-8000-000000000001","items":[)"
          R"({"id":"model","label":"Model","sfSymbol":"cpu"},)"
          R"({"id":"custom:11111111-2222-3333-4444-555555555555","label":"Load","sfSymbol":"cpu"}]},)"
          R"({"id":"0A1B2C3D-0000-4000-8000-000000000002","items":[]}],)"
          R"("factLabelStyle":"labelOnly","rowAlignment":"leading","showPercentagesAsText":true,)"
          R"("customFields":[{"id":"custom:11111111-2222-3333-4444-555555555555","label":"Load","sfSymbol":"cpu",)"
          R"("command":"uptime | cut -d\/ -f1","refreshIntervalSeconds":15,"timeoutSeconds":10,)"
          R"("supportedHarnesses":["claude","codex"]}]})";
    EXPECT_EQ(config.toJson(), expected);

    // The default rows carry generated ids, so they are cleared to make the text predictable.
    // Empty lists are still written as [], which matters on reading: absent rows would bring the
    // default rows back.
    StatusLineConfig bare;
    bare.rows.clear();
    EXPECT_EQ(bare.toJson(), QByteArray(R"({"rows":[],"factLabelStyle":"symbolAndLabel","rowAlignment":)"
                                        R"("spaceBetween","showPercentagesAsText":false,"customFields":[]})"));
}

TEST_F(StatusLineConfigJsonTest, EncodedLayoutsReadBackEqualAndUnmarked)
{
    StatusLineConfig config;
    CustomStatusLineField field;
    field.label = QStringLiteral("Queue");
    field.command = QStringLiteral("jobs");
    config.customFields = {field};
    // The item copies the field's label and symbol. If they differed, decoding would refresh them
    // from the field and mark the layout for migration.
    config.rows[2].items.append({field.id, field.label, field.sfSymbol});
    // An empty fifth row, to show that reading keeps it.
    config.rows.append(StatusLineRow());

    const auto back = decode(config.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, config);
    EXPECT_EQ(back->rows[3].id, config.rows[3].id);
    // Has to be checked apart from the comparison above, which would pass with the flag set.
    EXPECT_FALSE(back->needsPersistenceMigration);
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(StatusLineConfigJsonTest, TopLevelMembersTakeTheirDefaults)
{
    // Default rows get new ids on each decode, so defaultRows selects a comparison with the items
    // of a default layout. Otherwise the items must equal the list given in rows.
    struct Case {
        const char* name;
        QByteArray json;
        bool defaultRows; // otherwise the rows are compared with `rows`
        QList<QList<StatusLineItem>> rows;
        FactLabelStyle style;
        RowAlignment alignment;
        bool percentagesAsText;
        bool migrate;
    };
    // The item has no symbol and gets the catalog's. Filling that gap alone doesn't ask for a
    // migration.
    const QByteArray rowA = QByteArray(R"({"id":")") + kRowA + R"(","items":[{"id":"cost","label":"Cost"}]})";
    // Null counts as absent, so a null rows member gives the default rows, while an empty array
    // gives a layout without rows. Each member defaults on its own: a stored label style is kept
    // even when the rows fall back.
    const Case cases[] = {
        {"empty object", "{}", true, {}, FactLabelStyle::SymbolAndLabel, RowAlignment::SpaceBetween, false, false},
        {"all null", R"({"rows":null,"items":null,"factLabelStyle":null,"rowAlignment":null,)"
                     R"("showPercentagesAsText":null,"customFields":null})",
         true, {}, FactLabelStyle::SymbolAndLabel, RowAlignment::SpaceBetween, false, false},
        {"style without rows keeps the default rows", R"({"factLabelStyle":"labelOnly"})", true, {},
         FactLabelStyle::LabelOnly, RowAlignment::SpaceBetween, false, false},
        {"empty rows", R"({"rows":[],"rowAlignment":"leading","showPercentagesAsText":true})", false, {},
         FactLabelStyle::SymbolAndLabel, RowAlignment::Leading, true, false},
        {"rows win over items", R"({"rows":[)" + rowA + R"(],"items":[{"id":"model","label":"M","isVisible":true}]})",
         false, {{cat("cost")}}, FactLabelStyle::SymbolAndLabel, RowAlignment::SpaceBetween, false, false},
        // Only read when there are no rows, so a malformed list does not matter.
        {"ignored items are not checked", R"({"rows":[],"items":7})", false, {}, FactLabelStyle::SymbolAndLabel,
         RowAlignment::SpaceBetween, false, false},
        {"symbolOnly", R"({"rows":[],"factLabelStyle":"symbolOnly"})", false, {}, FactLabelStyle::SymbolOnly,
         RowAlignment::SpaceBetween, false, false},
    };
    const StatusLineConfig defaults;
    for (const Case& c : cases) {
        DecodeError error;
        const auto config = decode(c.json, &error);
        // Stops here on failure, because the checks that follow dereference the optional.
        ASSERT_TRUE(config) << c.name << ": " << str(error.message());
        if (c.defaultRows)
            EXPECT_EQ(itemsOf(*config), itemsOf(defaults)) << c.name;
        else
            EXPECT_EQ(itemsOf(*config), c.rows) << c.name << ": " << describe(itemsOf(*config));
        EXPECT_EQ(config->factLabelStyle, c.style) << c.name;
        EXPECT_EQ(config->rowAlignment, c.alignment) << c.name;
        EXPECT_EQ(config->showPercentagesAsText, c.percentagesAsText) << c.name;
        EXPECT_EQ(config->needsPersistenceMigration, c.migrate) << c.name;
    }
    // Events are not cleared in the loop, so this covers all the cases at once: taking a default
    // is not a migration.
    EXPECT_TRUE(events().isEmpty());

    // The default rows are fresh ones, not shared ids.
    const auto a = decode("{}");
    const auto b = decode("{}");
    EXPECT_NE(a->rows[0].id, b->rows[0].id);
}

TEST_F(StatusLineConfigJsonTest, RowsAreMigratedItemByItem)
{
    // The name is printed on failure. Events are compared as a list, so their order counts as well
    // as their content.
    struct Case {
        const char* name;
        QByteArray rows; // the array under "rows"
        QList<QList<StatusLineItem>> expected;
        bool migrate;
        QList<Event> events;
    };
    // An empty items argument gives "items":[], which the case for empty rows relies on.
    const auto row = [](const char* id, const QByteArray& items) {
        return QByteArray(R"({"id":")") + id + R"(","items":[)" + items + "]}";
    };
    const QByteArray model = R"({"id":"model","label":"Model","sfSymbol":"cpu"})";
    const QByteArray worktree = R"({"id":"worktree","label":"Worktree","sfSymbol":"folder.badge.gearshape"})";
    const QByteArray branch = R"({"id":"worktreeBranch","label":"Branch","sfSymbol":"arrow.branch"})";
    const QByteArray git = R"({"id":"gitWorktree","label":"Git","sfSymbol":"folder"})";
    // Whether a row already holds a worktree item is settled for the whole row, not just for the
    // items read so far. In the case with the branch first and worktree second, the branch is
    // dropped at position 0 and worktree stays. With two gitWorktree items before a branch, the
    // events carry positions 0, 1 and 2 although only one item is left. Catalog and custom items
    // take a new label or symbol from their source and mark the layout; unknown ids stay as
    // stored, and the lookup is case-sensitive, so "Model" is unknown.
    const Case cases[] = {
        {"current items", "[" + row(kRowA, model + "," + worktree) + "]", {{cat("model"), cat("worktree")}}, false, {}},
        {"gitWorktree is dropped", "[" + row(kRowA, model) + "," + row(kRowB, model + "," + git + "," + worktree) + "]",
         {{cat("model")}, {cat("model"), cat("worktree")}}, true, {dropped(1, 1)}},
        {"worktreeBranch becomes worktree in place",
         "[" + row(kRowA, model + R"(,{"id":"cost","label":"Cost"},)" + branch + "," + model) + "]",
         {{cat("model"), cat("cost"), item("worktree", "Worktree", "folder.badge.gearshape"), cat("model")}}, true,
         {merged(0, 2, true)}},
        {"worktreeBranch beside worktree is dropped", "[" + row(kRowA, branch + "," + worktree) + "]",
         {{cat("worktree")}}, true, {merged(0, 0, false)}},
        // Only the item's own row counts.
        {"worktree in another row", "[" + row(kRowA, branch) + "," + row(kRowB, worktree) + "]",
         {{cat("worktree")}, {cat("worktree")}}, true, {merged(0, 0, true)}},
        {"positions count dropped items", "[" + row(kRowA, git + "," + git + "," + branch) + "]", {{cat("worktree")}},
         true, {dropped(0, 0), dropped(0, 1), merged(0, 2, true)}},
        {"stale catalog label", "[" + row(kRowA, R"({"id":"context","label":"Context","sfSymbol":"gauge.with.needle"})")
                                    + "]",
         {{item("context", "Context Used", "gauge.with.needle")}}, true, {}},
        {"stale catalog symbol", "[" + row(kRowA, R"({"id":"context","label":"Context Used","sfSymbol":"gauge"})") + "]",
         {{cat("context")}}, true, {}},
        {"catalog item without a symbol", "[" + row(kRowA, R"({"id":"context","label":"Context Used"})") + "]",
         {{item("context", "Context Used", "gauge.with.needle")}}, false, {}},
        {"unknown id kept as stored", "[" + row(kRowA, R"({"id":"mystery","label":"X","sfSymbol":"star"})") + "]",
         {{item("mystery", "X", "star")}}, false, {}},
        {"unknown id without a symbol", "[" + row(kRowA, R"({"id":"Model","label":"M","sfSymbol":null})") + "]",
         {{item("Model", "M", "circle")}}, false, {}},
        {"custom item matching its field",
         "[" + row(kRowA, QByteArray(R"({"id":")") + kFieldID + R"(","label":"Load","sfSymbol":"cpu"})") + "]",
         {{item(kFieldID, "Load", "cpu")}}, false, {}},
        // "circle" at first, then the field's symbol.
        {"custom item without a symbol", "[" + row(kRowA, QByteArray(R"({"id":")") + kFieldID + R"(","label":"Load"})")
                                             + "]",
         {{item(kFieldID, "Load", "cpu")}}, true, {}},
        {"custom item with a stale label",
         "[" + row(kRowA, QByteArray(R"({"id":")") + kFieldID + R"(","label":"Old","sfSymbol":"cpu"})") + "]",
         {{item(kFieldID, "Load", "cpu")}}, true, {}},
        {"empty rows stay", "[" + row(kRowA, "") + "," + row(kRowB, model) + "]", {{}, {cat("model")}}, false, {}},
    };
    for (const Case& c : cases) {
        // The service is shared by all cases of this test, so without this the events of earlier
        // cases would show up in the comparison.
        clearEvents();
        DecodeError error;
        // The same custom field goes into every case. It doesn't set the migration flag itself, or
        // the cases that expect false would fail.
        const auto config = decode(R"({"customFields":[)" + QByteArray(kField) + R"(],"rows":)" + c.rows + "}", &error);
        ASSERT_TRUE(config) << c.name << ": " << str(error.message());
        EXPECT_EQ(itemsOf(*config), c.expected) << c.name << ": " << describe(itemsOf(*config));
        EXPECT_EQ(config->needsPersistenceMigration, c.migrate) << c.name;
        EXPECT_EQ(events(), c.events) << c.name << ": " << describe(events());
        // Rows keep their stored ids.
        ASSERT_FALSE(config->rows.isEmpty());
        // Checked on the first row only, which uses kRowA in every case.
        EXPECT_EQ(config->rows[0].id, QUuid::fromString(QString::fromLatin1(kRowA))) << c.name;
    }
}

TEST_F(StatusLineConfigJsonTest, LegacyListBecomesOneRowOfVisibleCatalogItems)
{
    struct Case {
        const char* name;
        QByteArray items; // the array under "items"
        QList<StatusLineItem> expected;
        QList<Event> events;
    };
    // Every legacy item is stored with the label "Stored", so a catalog label in the result proves
    // that it was refreshed. Without a symbol argument the key is left out altogether.
    const auto legacy = [](const char* id, bool visible, const char* symbol = nullptr) {
        QByteArray o = QByteArray(R"({"id":")") + id + R"(","label":"Stored")";
        if (symbol)
            o += QByteArray(R"(,"sfSymbol":")") + symbol + "\"";
        return o + R"(,"isVisible":)" + (visible ? "true" : "false") + "}";
    };
    // Positions count the stored list, hidden items included: in the first case gitWorktree is
    // fourth, behind a hidden cost, so its event says 3. Hidden items otherwise have no effect, so
    // a hidden worktree doesn't absorb a branch, and hidden legacy ids record no event. A stored
    // symbol survives here, such as "folder" on worktree, whereas the rows format replaces a stale
    // one. A branch that turns into worktree takes the catalog's symbol, not its own. Custom ids
    // are dropped even though the matching field is defined.
    const Case cases[] = {
        {"hidden items count for positions",
         "[" + legacy("model", true) + "," + legacy("cost", false) + "," + legacy("pr", true) + ","
             + legacy("gitWorktree", true) + "," + legacy("repo", true) + "]",
         {cat("model"), cat("pr"), cat("repo")}, {dropped(0, 3)}},
        {"empty list", "[]", {}, {}},
        {"stored symbol kept, label refreshed", "[" + legacy("cost", true, "creditcard") + "]",
         {item("cost", "Cost", "creditcard")}, {}},
        {"unknown and custom ids dropped",
         "[" + legacy("mystery", true) + "," + legacy(kFieldID, true) + "," + legacy("duration", true) + "]",
         {cat("duration")}, {}},
        {"hidden legacy ids leave no trace", "[" + legacy("gitWorktree", false) + "," + legacy("worktreeBranch", false) + "]",
         {}, {}},
        {"hidden worktree does not count",
         "[" + legacy("worktree", false) + "," + legacy("worktreeBranch", true, "arrow.branch") + "]", {cat("worktree")},
         {merged(0, 1, true)}},
        {"visible worktree absorbs the branch",
         "[" + legacy("worktreeBranch", true) + "," + legacy("worktree", true, "folder") + "]",
         {item("worktree", "Worktree", "folder")}, {merged(0, 0, false)}},
    };
    for (const Case& c : cases) {
        clearEvents();
        DecodeError error;
        const auto config
            = decode(R"({"customFields":[)" + QByteArray(kField) + R"(],"items":)" + c.items + "}", &error);
        ASSERT_TRUE(config) << c.name << ": " << str(error.message());
        // An empty or fully hidden list still gives one row, without items. It doesn't bring back
        // the default rows.
        ASSERT_EQ(config->rows.size(), 1) << c.name;
        // The old format has no row ids, so the decoder must supply one.
        EXPECT_FALSE(config->rows[0].id.isNull()) << c.name;
        EXPECT_EQ(config->rows[0].items, c.expected) << c.name << ": " << describe(itemsOf(*config));
        // True in every case, even for an empty list: reading the old format is reason enough to
        // save again.
        EXPECT_TRUE(config->needsPersistenceMigration) << c.name;
        EXPECT_EQ(events(), c.events) << c.name << ": " << describe(events());
    }
}

TEST_F(StatusLineConfigJsonTest, MigratedLayoutWrittenBackReadsEqualWithoutFurtherMigration)
{
    // Decodes to one row with worktree and cost. The branch becomes worktree, as no other is
    // present, "Money" becomes "Cost", and gitWorktree is removed.
    const QByteArray stored = R"({"factLabelStyle":"symbolOnly","items":[)"
                              R"({"id":"worktreeBranch","label":"Branch","isVisible":true},)"
                              R"({"id":"cost","label":"Money","isVisible":true},)"
                              R"({"id":"gitWorktree","label":"Git","isVisible":true}]})";
    const auto migrated = decode(stored);
    ASSERT_TRUE(migrated);
    ASSERT_TRUE(migrated->needsPersistenceMigration);

    // Removes the events of the first decode, so that the last check sees only those of the
    // second.
    clearEvents();
    const auto again = decode(migrated->toJson());
    ASSERT_TRUE(again);
    // Holds only because the generated row id was written out and read back; a new id would make
    // the two layouts unequal.
    EXPECT_EQ(*again, *migrated);
    EXPECT_FALSE(again->needsPersistenceMigration);
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(StatusLineConfigJsonTest, CustomFieldsAskingForMigrationMarkTheLayout)
{
    // Lacks the symbol and the tool set that kField has. The rows are empty, so the mark on the
    // layout can come only from this field.
    const QByteArray bareField = QByteArray(R"({"id":")") + kFieldID + R"(","label":"Load","command":"uptime"})";
    const auto config = decode(R"({"rows":[],"customFields":[)" + bareField + "]}");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->needsPersistenceMigration);
    ASSERT_EQ(config->customFields.size(), 1);
    EXPECT_EQ(str(config->customFields[0].sfSymbol), "terminal");

    // A copy, as the decoded layout is const. Clearing the flags doesn't affect what is written;
    // the second read is unmarked because toJson() has now filled in the keys that were absent.
    StatusLineConfig handled = *config;
    handled.markPersistenceMigrationHandled();
    const auto reread = decode(handled.toJson());
    ASSERT_TRUE(reread);
    EXPECT_FALSE(reread->needsPersistenceMigration);
}

TEST_F(StatusLineConfigJsonTest, AnyBadMemberFailsTheWholeLayout)
{
    // Decoding is all or nothing: one bad member gives no layout at all, not one with defaults in
    // its place. The path leads from the top-level object to that member.
    struct Case {
        const char* name;
        QByteArray json;
        DecodeError::Kind kind;
        const char* path;
    };
    // Placed before the broken row, so the expected path rows[1].items proves that the index is
    // counted and not fixed at 0.
    const QByteArray goodRow = QByteArray(R"({"id":")") + kRowA + R"(","items":[]})";
    // A path can go through several levels, as in customFields[0].timeoutSeconds, and is empty
    // when the top-level value itself has the wrong type. For an absent key it names the key that
    // was expected. Types are strict: the number 1 is no boolean and the string "9" is no number.
    const Case cases[] = {
        {"not an object", "[]", DecodeError::Kind::TypeMismatch, ""},
        {"unknown label style", R"({"factLabelStyle":"SymbolOnly"})", DecodeError::Kind::DataCorrupted,
         "factLabelStyle"},
        {"alignment as a number", R"({"rowAlignment":1})", DecodeError::Kind::TypeMismatch, "rowAlignment"},
        {"unknown alignment", R"({"rowAlignment":"trailing"})", DecodeError::Kind::DataCorrupted, "rowAlignment"},
        {"percentages as text", R"({"showPercentagesAsText":"true"})", DecodeError::Kind::TypeMismatch,
         "showPercentagesAsText"},
        {"bad custom field", R"({"customFields":[{"id":"custom:x","label":"L","command":"c","timeoutSeconds":"9"}]})",
         DecodeError::Kind::TypeMismatch, "customFields[0].timeoutSeconds"},
        {"rows as an object", R"({"rows":{}})", DecodeError::Kind::TypeMismatch, "rows"},
        {"row id not a UUID", R"({"rows":[{"id":"row-1","items":[]}]})", DecodeError::Kind::DataCorrupted,
         "rows[0].id"},
        {"row without items", R"({"rows":[)" + goodRow + R"(,{"id":")" + kRowB + R"("}]})",
         DecodeError::Kind::KeyNotFound, "rows[1].items"},
        {"item without label", R"({"rows":[{"id":")" + QByteArray(kRowA) + R"(","items":[{"id":"cost"}]}]})",
         DecodeError::Kind::KeyNotFound, "rows[0].items[0].label"},
        {"item symbol as a number",
         R"({"rows":[{"id":")" + QByteArray(kRowA) + R"(","items":[{"id":"cost","label":"C","sfSymbol":3}]}]})",
         DecodeError::Kind::TypeMismatch, "rows[0].items[0].sfSymbol"},
        {"legacy item without visibility", R"({"items":[{"id":"cost","label":"Cost"}]})",
         DecodeError::Kind::KeyNotFound, "items[0].isVisible"},
        {"legacy visibility as a number", R"({"items":[{"id":"cost","label":"Cost","isVisible":1}]})",
         DecodeError::Kind::TypeMismatch, "items[0].isVisible"},
        // Hidden items are read as strictly as visible ones.
        {"hidden legacy item without label", R"({"items":[{"id":"cost","isVisible":false}]})",
         DecodeError::Kind::KeyNotFound, "items[0].label"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so no kind or path carries over from the case before.
        DecodeError error;
        EXPECT_FALSE(decode(c.json, &error)) << c.name;
        EXPECT_EQ(error.kind, c.kind) << c.name << ": " << str(error.message());
        EXPECT_EQ(str(error.path), c.path) << c.name;
    }
}

TEST_F(StatusLineConfigJsonTest, EventsBeforeALaterErrorStayRecorded)
{
    // The first row is valid and drops an item; the second has a bad id. Rows are read in order,
    // so the event is out before the error is found, and it is not taken back. A recorded event
    // therefore doesn't prove that a layout was loaded.
    const QByteArray json = QByteArray(R"({"rows":[{"id":")") + kRowA
                          + R"(","items":[{"id":"gitWorktree","label":"G"}]},{"id":"nope","items":[]}]})";
    DecodeError error;
    EXPECT_FALSE(decode(json, &error));
    EXPECT_EQ(str(error.path), "rows[1].id");
    EXPECT_EQ(events(), (QList<Event>{dropped(0, 0)})) << describe(events());
}

} // namespace
} // namespace zenquil
