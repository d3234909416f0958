/*
 * Drives the layout editor through its widgets, found by object name, and checks the configuration
 * that comes out. The fixture owns that configuration and gives the editor a getter and a setter
 * for it, so a click travels from widget to editor to setter and then to the persist callback, and
 * both ends are counted. A test may also change the configuration behind the editor, which then
 * needs refresh() to draw it. Widgets can be looked up only after make() has built an editor. A
 * few tests skip the widgets and call the editor's static functions for candidates, icons and
 * capability labels.
 */
#include "Views/Settings/StatusLine/StatusLineConfigLayoutEditor.h"

#include "Models/StatusLineConfig.h"
#include "Support/Uuid.h"
#include "StatusLineSheetTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zenquil {
namespace {

using test::requireChild;

// The row ids are constants because object names of row widgets end in the id. Each row therefore
// has two forms here, the QUuid for the configuration and the text without braces for the names,
// and the two must be changed together.
const QUuid kRowA = QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid kRowB = QUuid::fromString(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));
const QUuid kRowC = QUuid::fromString(QStringLiteral("{33333333-3333-4333-8333-333333333333}"));
const QString kRowAName = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kRowBName = QStringLiteral("22222222-2222-4222-8222-222222222222");
const QString kRowCName = QStringLiteral("33333333-3333-4333-8333-333333333333");

// The command is derived from the label, so a field labelled "Odd" runs "echo Odd"; the subtitle
// test relies on that text. Without a harness argument the field supports every harness in
// allHarnesses().
CustomStatusLineField field(const QString& id, const QString& label, HarnessSet harnesses = StatusLineConfig::allHarnesses(),
                            const QString& symbol = QStringLiteral("dollarsign.circle"))
{
    CustomStatusLineField f;
    f.id = id;
    f.label = label;
    f.sfSymbol = symbol;
    f.command = QStringLiteral("echo ") + label;
    f.supportedHarnesses = harnesses;
    return f;
}

// A placed item carries its own copy of the field's id, label and symbol. This is why editing or
// deleting a field has to touch the rows as well as the field list.
StatusLineItem itemOf(const CustomStatusLineField& f) { return {f.id, f.label, f.sfSymbol}; }
// The lookup result is dereferenced without a check, so pass only ids that the built-in catalogue
// has.
StatusLineItem catalog(const char* id) { return *StatusLineConfig::catalogItem(QString::fromLatin1(id)); }

// One field sits in a row and works with every harness, the other is defined but placed nowhere
// and works with Codex only. Tests for delete and edit need the first, tests for adding need the
// second.
const CustomStatusLineField kPlaced = field(QStringLiteral("custom:AAAAAAAA-0000-4000-8000-000000000001"), QStringLiteral("Spend"));
const CustomStatusLineField kUnplaced =
    field(QStringLiteral("custom:AAAAAAAA-0000-4000-8000-000000000002"), QStringLiteral("Quota"), {Harness::Codex});

// Row A: model, cost; row B: the placed custom field; row C: empty.
StatusLineConfig fixture()
{
    // Each call builds a new value from the same constant ids, so two calls compare equal. Tests
    // use that to change one copy through the editor and the other by hand, then compare them
    // whole.
    StatusLineConfig c;
    c.rows = {StatusLineRow(kRowA, {catalog("model"), catalog("cost")}), StatusLineRow(kRowB, {itemOf(kPlaced)}),
              StatusLineRow(kRowC, {})};
    c.customFields = {kPlaced, kUnplaced};
    return c;
}

// Keeps the order of the items, so a test of sorting can compare against a plain list of strings.
QStringList labelsOf(const QList<StatusLineItem>& items)
{
    QStringList labels;
    for (const StatusLineItem& item : items)
        labels << item.label;
    return labels;
}

// Holds the configuration, the counters and the editor for one test. The callbacks given to the
// editor capture this object, so everything they touch must live at least as long as the editor.
class LayoutEditorTest : public ::testing::Test {
public:
    // May be called several times in one test: the new editor replaces the old one, and widget
    // pointers taken from the old one are dead afterwards. The configuration and the counters are
    // left as they are, so a test that needs a clean start resets them itself before the call.
    StatusLineConfigLayoutEditor& make(StatusLineEditorPhases phases = {StatusLineEditorPhases::display,
                                                                         StatusLineEditorPhases::rowsAndFields},
                                       std::optional<Harness> filter = std::nullopt)
    {
        // The getter reads the member at the time of the call, so a test can assign to config and
        // the editor sees the new value the next time it reads.
        ValueBinding<StatusLineConfig> binding{[this] { return config; },
                                               [this](const StatusLineConfig& c) {
                                                   config = c;
                                                   ++writes;
                                               }};
        editor = std::make_unique<StatusLineConfigLayoutEditor>(
            binding, filter, phases,
            [this] {
                // Comparing the two totals shows the order. On the first change a correct run
                // arrives here with writes 1 and persists 1; persisting first would give writes 0
                // and persists 1. The result is joined with the earlier one, so a single wrong
                // order stays visible however many changes follow.
                ++persists;
                // The new layout is written before the caller is asked to persist it.
                persistedAfterWrite = persistedAfterWrite && writes == persists;
            },
            [this](const QString& id) -> std::optional<QString> {
                // Records which field was asked for and answers with a fixed sentence, which the
                // sheet has to show as its result.
                runRequests << id;
                return QStringLiteral("Started in 1 pane.");
            },
            [](const CustomStatusLineField&) { return true; });
        // The simulated mouse clicks need widgets that are laid out and visible, so the editor
        // gets a real size and is shown before it is returned.
        editor->resize(600, 900);
        editor->show();
        return *editor;
    }

    // Searches the current editor on each call. Look a widget up again after a change instead of
    // keeping the pointer, since row widgets can come and go.
    template <typename T>
    T* w(const QString& name) { return requireChild<T>(*editor, name); }
    // A failed ASSERT leaves only this helper, not the test that called it; the test runs on and
    // its later expectations fail too.
    void click(const QString& name)
    {
        auto* button = w<QToolButton>(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QMenu* menuOf(const QString& rowName) { return w<QMenu>(QStringLiteral("settings-statusline-add-item-menu-") + rowName); }
    QStringList menuTexts(const QString& rowName)
    {
        QStringList texts;
        for (QAction* action : menuOf(rowName)->actions())
            texts << action->text();
        return texts;
    }
    // Triggers the action directly, without opening the menu, so no popup has to be shown and
    // closed. The action is searched inside the menu of the given row because every row's menu
    // uses the same action names.
    void choose(const QString& rowName, const QString& itemID)
    {
        QAction* action = menuOf(rowName)->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-") + itemID);
        ASSERT_NE(action, nullptr) << itemID.toStdString();
        action->trigger();
    }
    QString rowTitle(const QString& rowName)
    {
        return w<QLabel>(QStringLiteral("settings-statusline-row-title-") + rowName)->text();
    }
    AddCustomStatusLineFieldSheet* sheet() { return editor->customFieldSheet(); }

    StatusLineConfig config = fixture();
    int writes = 0;
    int persists = 0;
    // Starts true and can only turn false; nothing sets it back within a test.
    bool persistedAfterWrite = true;
    QStringList runRequests;
    // Declared last so that it is destroyed first, while the configuration and counters its
    // callbacks refer to still exist.
    std::unique_ptr<StatusLineConfigLayoutEditor> editor;
};

// Checks the phase set as plain bit arithmetic, without an editor. The two phases together give
// the raw value 3, and neither contains the other, so each owns one of the two low bits.
TEST(StatusLineEditorPhasesTest, SetOperationsWorkBitByBit)
{
    const StatusLineEditorPhases both{StatusLineEditorPhases::display, StatusLineEditorPhases::rowsAndFields};
    EXPECT_EQ(both.rawValue, 3);
    EXPECT_EQ(StatusLineEditorPhases(3), both);
    EXPECT_TRUE(both.contains(StatusLineEditorPhases::display));
    EXPECT_FALSE(StatusLineEditorPhases::display.contains(StatusLineEditorPhases::rowsAndFields));
    EXPECT_EQ(both.subtracting(StatusLineEditorPhases::display), StatusLineEditorPhases::rowsAndFields);
    EXPECT_EQ(both & StatusLineEditorPhases::rowsAndFields, StatusLineEditorPhases::rowsAndFields);
    // Exclusive or equals subtraction here only because the set already contains display; on a set
    // without it, the same operation would add the phase.
    EXPECT_EQ(both ^ StatusLineEditorPhases::display, StatusLineEditorPhases::rowsAndFields);
    EXPECT_TRUE(StatusLineEditorPhases{}.isEmpty());
    EXPECT_EQ((StatusLineEditorPhases::display | StatusLineEditorPhases::rowsAndFields), both);
}

// Every action of the editor: one write of the whole layout, then exactly one persist.
TEST_F(LayoutEditorTest, EachChangeWritesTheLayoutAndPersistsOnce)
{
    // One case pairs an action on the widgets with the same change made by hand on a fresh
    // configuration. The whole configurations are compared, so a side effect on an unrelated row
    // or setting fails the case as well.
    struct Case {
        const char* name;
        std::function<void(LayoutEditorTest&)> act;
        std::function<void(StatusLineConfig&)> expect;
    };
    // Combo boxes are driven by emitting activated, the signal Qt sends for a choice made by the
    // user, even when the chosen index is already current. In the second case index 1 is the style
    // the fixture has, so the expected configuration is untouched while one write and one persist
    // are still required.
    const std::vector<Case> cases = {
        {"fact style",
         [](LayoutEditorTest& t) { emit t.w<QComboBox>(QStringLiteral("settings-statusline-fact-style-picker"))->activated(2); },
         [](StatusLineConfig& c) { c.factLabelStyle = FactLabelStyle::LabelOnly; }},
        {"same fact style again still writes",
         [](LayoutEditorTest& t) { emit t.w<QComboBox>(QStringLiteral("settings-statusline-fact-style-picker"))->activated(1); },
         [](StatusLineConfig&) {}},
        {"alignment",
         [](LayoutEditorTest& t) { emit t.w<QComboBox>(QStringLiteral("settings-statusline-row-alignment-picker"))->activated(0); },
         [](StatusLineConfig& c) { c.rowAlignment = RowAlignment::Leading; }},
        {"percentages",
         [](LayoutEditorTest& t) {
             // Percentages as text are off in the fixture, so a single click has to turn them on.
             QTest::mouseClick(t.w<QCheckBox>(QStringLiteral("settings-statusline-percentages-text-toggle")), Qt::LeftButton);
         },
         [](StatusLineConfig& c) { c.showPercentagesAsText = true; }},
        {"row up", [](LayoutEditorTest& t) { t.click(QStringLiteral("settings-statusline-row-move-up-") + kRowBName); },
         [](StatusLineConfig& c) { c.rows.swapItemsAt(0, 1); }},
        {"row down", [](LayoutEditorTest& t) { t.click(QStringLiteral("settings-statusline-row-move-down-") + kRowAName); },
         [](StatusLineConfig& c) { c.rows.swapItemsAt(0, 1); }},
        {"remove row", [](LayoutEditorTest& t) { t.click(QStringLiteral("settings-statusline-row-remove-") + kRowBName); },
         [](StatusLineConfig& c) { c.rows.removeAt(1); }},
        {"add item", [](LayoutEditorTest& t) { t.choose(kRowCName, QStringLiteral("pr")); },
         [](StatusLineConfig& c) { c.rows[2].items.append(catalog("pr")); }},
        {"add a custom field's item", [](LayoutEditorTest& t) { t.choose(kRowAName, kUnplaced.id); },
         [](StatusLineConfig& c) { c.rows[0].items.append(itemOf(kUnplaced)); }},
        {"remove item", [](LayoutEditorTest& t) { t.click(QStringLiteral("settings-statusline-row-item-remove-model")); },
         [](StatusLineConfig& c) { c.rows[0].items.removeFirst(); }},
        {"delete placed custom field, its row stays",
         [](LayoutEditorTest& t) { t.click(QStringLiteral("settings-statusline-custom-field-delete-") + kPlaced.id); },
         [](StatusLineConfig& c) {
             // The placed field is first in the list and is the only item of row B. Deleting it
             // therefore removes one definition and empties row B, while the row itself stays at
             // index 1.
             c.customFields.removeFirst();
             c.rows[1].items.clear();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same layout and zeroed counters, and gets an editor of its
        // own built afterwards. Without this reset, the changes of one case would show up as
        // differences in the next.
        config = fixture();
        writes = persists = 0;
        make();
        StatusLineConfig expected = fixture();
        c.expect(expected);
        c.act(*this);
        EXPECT_EQ(persists, 1);
        EXPECT_EQ(writes, 1);
        EXPECT_TRUE(persistedAfterWrite);
        EXPECT_EQ(config, expected);
    }
}

// Starts without rows and adds two, to check what a new row looks like and that two new rows can
// be told apart.
TEST_F(LayoutEditorTest, AddRowGivesAFreshEmptyRowWithItsOwnMenu)
{
    config.rows.clear();
    make(StatusLineEditorPhases::rowsAndFields);
    // Each row brings one menu, so an editor without rows must have none.
    EXPECT_EQ(editor->findChildren<QMenu*>().size(), 0);
    click(QStringLiteral("settings-statusline-add-row-button"));
    ASSERT_EQ(config.rows.size(), 1);
    EXPECT_EQ(persists, 1);
    EXPECT_TRUE(config.rows[0].items.isEmpty());
    EXPECT_FALSE(config.rows[0].id.isNull());
    // The id is generated by the editor, so the test can't know the name in advance and builds it
    // from the stored row in the same format the widgets use.
    const QString name = Uuid::format(config.rows[0].id);
    EXPECT_EQ(rowTitle(name), QStringLiteral("Row 1"));
    EXPECT_NE(menuOf(name), nullptr);
    click(QStringLiteral("settings-statusline-add-row-button"));
    ASSERT_EQ(config.rows.size(), 2);
    // Equal ids would give both rows the same object names and make it impossible to address one
    // of them by id.
    EXPECT_NE(config.rows[0].id, config.rows[1].id);
}

// Follows one layout from three rows down to one. Titles and the state of the move buttons come
// from a row's place in the list, so each removal has to update the rows that remain.
TEST_F(LayoutEditorTest, RowsAreNumberedAndMovableWhereAMoveStaysInTheList)
{
    make();
    EXPECT_EQ(rowTitle(kRowCName), QStringLiteral("Row 3"));
    // A is first and C is last, so A can't go up and C can't go down; A can go down because two
    // rows follow it.
    EXPECT_FALSE(w<QToolButton>(QStringLiteral("settings-statusline-row-move-up-") + kRowAName)->isEnabled());
    EXPECT_TRUE(w<QToolButton>(QStringLiteral("settings-statusline-row-move-down-") + kRowAName)->isEnabled());
    EXPECT_FALSE(w<QToolButton>(QStringLiteral("settings-statusline-row-move-down-") + kRowCName)->isEnabled());

    // With B gone, C moves from the third place to the second. Its title changes to "Row 2"
    // although its id, and so its object name, stays the same.
    click(QStringLiteral("settings-statusline-row-remove-") + kRowBName);
    EXPECT_EQ(rowTitle(kRowCName), QStringLiteral("Row 2"));
    // Searched by name immediately after the click: the removed row must no longer be among the
    // editor's children, or later lookups could find it.
    EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("settings-statusline-row-") + kRowBName), nullptr);

    // A single row can move nowhere but can go.
    click(QStringLiteral("settings-statusline-row-remove-") + kRowCName);
    EXPECT_FALSE(w<QToolButton>(QStringLiteral("settings-statusline-row-move-up-") + kRowAName)->isEnabled());
    EXPECT_FALSE(w<QToolButton>(QStringLiteral("settings-statusline-row-move-down-") + kRowAName)->isEnabled());
    EXPECT_TRUE(w<QToolButton>(QStringLiteral("settings-statusline-row-remove-") + kRowAName)->isEnabled());

    // Removing the last item keeps the row with its menu.
    click(QStringLiteral("settings-statusline-row-item-remove-model"));
    click(QStringLiteral("settings-statusline-row-item-remove-cost"));
    ASSERT_EQ(config.rows.size(), 1);
    EXPECT_TRUE(config.rows[0].items.isEmpty());
    EXPECT_EQ(rowTitle(kRowAName), QStringLiteral("Row 1"));
    EXPECT_NE(menuOf(kRowAName), nullptr);
}

// An agent may replace the layout while the page is open: a click addresses its row by id.
TEST_F(LayoutEditorTest, ClicksForRowsThatMovedOrWentAreResolvedByID)
{
    make();
    // These widgets are taken while the editor still shows A, B, C. Used after the replacement
    // below, they stand for clicks on a page that is out of date.
    QPointer<QToolButton> removeB = w<QToolButton>(QStringLiteral("settings-statusline-row-remove-") + kRowBName);
    QPointer<QToolButton> downA = w<QToolButton>(QStringLiteral("settings-statusline-row-move-down-") + kRowAName);
    QPointer<QToolButton> upC = w<QToolButton>(QStringLiteral("settings-statusline-row-move-up-") + kRowCName);
    QMenu* menuB = menuOf(kRowBName);

    // Replaced behind the editor's back: B is gone, A is now last, C first.
    config.rows = {StatusLineRow(kRowC, {}), StatusLineRow(kRowA, {catalog("model")})};
    // The copy is the expected result for all four stale actions together, since each of them must
    // do nothing.
    const StatusLineConfig replaced = config;

    // Each action fails for a reason of its own: B no longer exists, so neither its remove button
    // nor its menu has a target; A is last and can't go down; C is first and can't go up. Using
    // the old positions instead would do harm: B was at index 1, where A is now, so A would be
    // removed.
    QTest::mouseClick(removeB, Qt::LeftButton);
    QTest::mouseClick(downA, Qt::LeftButton);
    QTest::mouseClick(upC, Qt::LeftButton);
    menuB->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-pr"))->trigger();
    EXPECT_EQ(config, replaced);
    EXPECT_EQ(persists, 0);

    // A row still there is found where it is now.
    editor->refresh();
    // The model item belongs to A, which now sits at index 1 instead of 0. The click has to empty
    // the row at the new index and leave that row in place.
    click(QStringLiteral("settings-statusline-row-item-remove-model"));
    EXPECT_EQ(persists, 1);
    EXPECT_TRUE(config.rows[1].items.isEmpty());
    EXPECT_EQ(config.rows[1].id, kRowA);
}

// An item can be placed once in the whole layout, not once per row, so every menu has to react to
// a change in any row.
TEST_F(LayoutEditorTest, PlacedItemsLeaveEveryMenuAndComeBackWhenRemoved)
{
    make();
    // Model is in row A only, yet it is missing from the menus of B and C too. The pr item is in
    // no row, so all three offer it.
    for (const QString& row : {kRowAName, kRowBName, kRowCName}) {
        EXPECT_EQ(menuOf(row)->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-model")), nullptr);
        EXPECT_NE(menuOf(row)->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-pr")), nullptr);
    }
    // Placing pr in one row and taking model out of another swaps their roles. The menus are
    // looked up again below, after both changes.
    choose(kRowCName, QStringLiteral("pr"));
    click(QStringLiteral("settings-statusline-row-item-remove-model"));
    for (const QString& row : {kRowAName, kRowBName, kRowCName}) {
        EXPECT_NE(menuOf(row)->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-model")), nullptr);
        EXPECT_EQ(menuOf(row)->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-pr")), nullptr);
    }
}

// Calls the candidate function directly, first for the order of different labels and then for
// labels that differ only in case.
TEST_F(LayoutEditorTest, CandidatesSortByLabelNumericallyIgnoringCaseAndStably)
{
    StatusLineConfig c;
    // With every built-in item placed, only the custom fields are left as candidates, so the
    // expected list doesn't depend on the catalogue.
    c.rows = {StatusLineRow(StatusLineConfig::allItems())};
    const QStringList labels = {QStringLiteral("Field 10"), QStringLiteral("Zed"), QStringLiteral("Field 2"),
                                QStringLiteral("beta"), QStringLiteral("Alpha")};
    for (qsizetype i = 0; i < labels.size(); ++i)
        c.customFields << field(QStringLiteral("custom:F%1").arg(i), labels[i]);
    // A plain comparison by character code would give Alpha, Field 10, Field 2, Zed, beta.
    // Ignoring case moves beta to second place, and reading digits as numbers puts 2 before 10.
    EXPECT_EQ(labelsOf(StatusLineConfigLayoutEditor::addItemCandidates(c, std::nullopt)),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Field 2"),
                           QStringLiteral("Field 10"), QStringLiteral("Zed")}));

    // A custom field labelled like a built-in item comes right after it; equal custom labels keep list order.
    StatusLineConfig same;
    // No row may hold the built-in model item here, or it would drop out of the candidates.
    same.rows.clear();
    // The ids run against the list order on purpose: custom:2 comes first. Sorting ties by id, or
    // letting the capital letter decide, would put custom:1 ahead and fail the checks below.
    same.customFields = {field(QStringLiteral("custom:2"), QStringLiteral("model")), field(QStringLiteral("custom:1"), QStringLiteral("Model"))};
    const QList<StatusLineItem> candidates = StatusLineConfigLayoutEditor::addItemCandidates(same, std::nullopt);
    // This search is case-sensitive, so it skips custom:2, labelled "model", and stops at the
    // first "Model". That must be the built-in item, with the two custom fields directly behind
    // it.
    const qsizetype at = labelsOf(candidates).indexOf(QStringLiteral("Model"));
    ASSERT_GE(at, 0);
    // Keeps the two lookups after it within the list.
    ASSERT_LT(at + 2, candidates.size());
    EXPECT_EQ(candidates[at].id, QStringLiteral("model"));
    EXPECT_EQ(candidates[at + 1].id, QStringLiteral("custom:2"));
    EXPECT_EQ(candidates[at + 2].id, QStringLiteral("custom:1"));
}

// A menu drops items for two reasons, being placed already or not supporting the chosen harness.
// When nothing is left, the single disabled entry names the reason that applies.
TEST_F(LayoutEditorTest, MenusFollowTheToolAndSayWhyTheyAreEmpty)
{
    const CustomStatusLineField codexAndOpenCode =
        field(QStringLiteral("custom:B1"), QStringLiteral("Both"), {Harness::OpenCode, Harness::Codex});
    const CustomStatusLineField claudeOnly = field(QStringLiteral("custom:B2"), QStringLiteral("Claude Only"), {Harness::Claude});
    config.customFields = {codexAndOpenCode, claudeOnly};
    config.rows = {StatusLineRow(kRowA, {})};
    // With Codex as the filter, the field for Codex and OpenCode stays. The field for Claude alone
    // and the built-in effort item, which is Claude-only too, are dropped.
    make(StatusLineEditorPhases::rowsAndFields, Harness::Codex);
    QMenu* menu = menuOf(kRowAName);
    QAction* both = menu->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-custom:B1"));
    ASSERT_NE(both, nullptr);
    // Qt menus draw the text after a tab in the right-hand column, so the capability label lines
    // up there. Codex comes first although the field was built with OpenCode first.
    EXPECT_EQ(both->text(), QStringLiteral("Both\tCodex, OpenCode"));
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-custom:B2")), nullptr);
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-effort")), nullptr);
    EXPECT_NE(menu->findChild<QAction*>(QStringLiteral("settings-statusline-add-item-model")), nullptr);

    // Neither the custom fields nor the built-in items support Shell, so the menu has only its
    // message. It is fetched anew below, because the earlier pointer belongs to the menu before
    // the filter changed.
    editor->setFilterCLI(Harness::Shell);
    EXPECT_EQ(menuTexts(kRowAName), QStringList{QStringLiteral("No more items supported for this harness")});
    EXPECT_FALSE(menuOf(kRowAName)->actions().first()->isEnabled());

    // Everything placed and no tool: the other text.
    QList<StatusLineItem> all = StatusLineConfig::allItems();
    // Row A takes every built-in item and both custom fields, which leaves row B nothing to offer
    // even without a filter.
    all << itemOf(codexAndOpenCode) << itemOf(claudeOnly);
    config.rows = {StatusLineRow(kRowA, all), StatusLineRow(kRowB, {})};
    editor->setFilterCLI(std::nullopt);
    EXPECT_EQ(menuTexts(kRowBName), QStringList{QStringLiteral("All items are already used")});
    // Changing the filter affects only what is shown, so it must not count as an edit of the
    // layout.
    EXPECT_EQ(persists, 0);
}

// The label is a function of the set alone, whatever order the harnesses were listed in.
TEST_F(LayoutEditorTest, CapabilityLabelsNameToolsInAFixedOrder)
{
    // Exactly the four named harnesses give "All harnesses". Adding Shell makes the set a
    // different one, so the four names are listed instead, and Shell itself has no name: alone it
    // gives an empty label, just as an empty set does.
    const struct {
        HarnessSet harnesses;
        const char* label;
    } cases[] = {
        {{Harness::OpenCode, Harness::Claude}, "Claude Code, OpenCode"},
        {{Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode}, "All harnesses"},
        {{Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode, Harness::Shell},
         "Claude Code, Codex, Cursor, OpenCode"},
        {{Harness::Cursor}, "Cursor"},
        {{Harness::Shell}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        StatusLineConfig layout;
        layout.customFields = {field(QStringLiteral("custom:X"), QStringLiteral("X"), c.harnesses)};
        EXPECT_EQ(StatusLineConfigLayoutEditor::capabilityLabel(layout, u"custom:X"), QString::fromLatin1(c.label));
    }
    // This layout has no custom fields, so the answers below come from what is known about the
    // built-in ids.
    const StatusLineConfig layout;
    EXPECT_EQ(StatusLineConfigLayoutEditor::capabilityLabel(layout, u"effort"), QStringLiteral("Claude Code"));
    EXPECT_EQ(StatusLineConfigLayoutEditor::capabilityLabel(layout, u"cost"), QStringLiteral("Claude Code, OpenCode"));
    // An id neither built in nor a custom field (possible in stored files).
    EXPECT_EQ(StatusLineConfigLayoutEditor::capabilityLabel(layout, u"legacyThing"), QStringLiteral("All harnesses"));
}

// Covers the three kinds of item a row can hold: a built-in one, one backed by a custom field, and
// one whose id matches neither.
TEST_F(LayoutEditorTest, ItemLinesShowDescriptionsCommandsAndSafeIcons)
{
    const CustomStatusLineField undrawable = field(QStringLiteral("custom:C1"), QStringLiteral("Odd"),
                                                   StatusLineConfig::allHarnesses(), QStringLiteral("no.such.icon"));
    config.customFields = {undrawable};
    config.rows = {StatusLineRow(kRowA, {catalog("model"), itemOf(undrawable), {QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("cpu")}})};
    make();
    // Returns a marker when the line has no subtitle label at all, so that a missing label isn't
    // taken for an empty one.
    auto subtitle = [this](const char* itemID) -> QString {
        auto* line = w<QWidget>(QStringLiteral("settings-statusline-row-item-") + QString::fromLatin1(itemID));
        auto* label = line->findChild<QLabel*>(QStringLiteral("settings-statusline-row-item-subtitle"));
        return label ? label->text() : QStringLiteral("<none>");
    };
    // A built-in item shows its description and a custom one shows its command. The unknown item
    // has neither, so its line must come without a subtitle but still with a capability label.
    EXPECT_EQ(subtitle("model"), QStringLiteral("Selected model name"));
    EXPECT_EQ(subtitle("custom:C1"), QStringLiteral("echo Odd"));
    EXPECT_EQ(subtitle("gone"), QStringLiteral("<none>"));
    EXPECT_EQ(w<QWidget>(QStringLiteral("settings-statusline-row-item-gone"))
                  ->findChild<QLabel*>(QStringLiteral("settings-statusline-capability"))
                  ->text(),
              QStringLiteral("All harnesses"));

    // A custom field's symbol that can't be drawn is replaced by "terminal". The same symbol on an
    // item with the built-in id effort is passed through, so the choice depends on the id as well
    // as on the symbol.
    EXPECT_EQ(StatusLineConfigLayoutEditor::itemIcon(itemOf(undrawable)), QStringLiteral("terminal"));
    EXPECT_EQ(StatusLineConfigLayoutEditor::itemIcon({QStringLiteral("effort"), QStringLiteral("Effort"), QStringLiteral("no.such.icon")}),
              QStringLiteral("no.such.icon"));
    // The icon label has no object name to search for, so it is recognised as the label in the
    // field's line that has an accessible description.
    QLabel* fieldIcon = nullptr;
    for (QLabel* label : w<QWidget>(QStringLiteral("settings-statusline-custom-field-custom:C1"))->findChildren<QLabel*>()) {
        if (!label->accessibleDescription().isEmpty())
            fieldIcon = label;
    }
    ASSERT_NE(fieldIcon, nullptr);
    EXPECT_EQ(fieldIcon->accessibleDescription(), QStringLiteral("terminal"));
}

// Builds three editors in turn. Controls of a phase that wasn't asked for must not exist at all,
// rather than be hidden.
TEST_F(LayoutEditorTest, PhasesChooseTheSections)
{
    make(StatusLineEditorPhases::display);
    EXPECT_NE(editor->findChild<QCheckBox*>(QStringLiteral("settings-statusline-percentages-text-toggle")), nullptr);
    EXPECT_EQ(editor->findChild<QToolButton*>(QStringLiteral("settings-statusline-add-row-button")), nullptr);
    EXPECT_EQ(editor->findChild<QToolButton*>(QStringLiteral("settings-statusline-add-custom-field-button")), nullptr);

    make(StatusLineEditorPhases::rowsAndFields);
    EXPECT_EQ(editor->findChild<QComboBox*>(QStringLiteral("settings-statusline-fact-style-picker")), nullptr);
    EXPECT_NE(editor->findChild<QToolButton*>(QStringLiteral("settings-statusline-add-row-button")), nullptr);

    // With no phase there must be no child widget of any kind, not even an empty container.
    make(StatusLineEditorPhases{});
    EXPECT_TRUE(editor->findChildren<QWidget*>().isEmpty());
}

// The controls must follow the configuration both when they are built and on a later refresh.
TEST_F(LayoutEditorTest, DisplayControlsShowTheBoundLayout)
{
    config.factLabelStyle = FactLabelStyle::SymbolOnly;
    config.rowAlignment = RowAlignment::Leading;
    config.showPercentagesAsText = true;
    make(StatusLineEditorPhases::display);
    EXPECT_EQ(w<QComboBox>(QStringLiteral("settings-statusline-fact-style-picker"))->currentText(), QStringLiteral("Symbol only"));
    EXPECT_EQ(w<QComboBox>(QStringLiteral("settings-statusline-row-alignment-picker"))->currentText(), QStringLiteral("Left-aligned"));
    EXPECT_TRUE(w<QCheckBox>(QStringLiteral("settings-statusline-percentages-text-toggle"))->isChecked());
    // Assigning to the member sends no signal, so the checkbox keeps its old state until refresh()
    // reads the configuration again.
    config.showPercentagesAsText = false;
    editor->refresh();
    EXPECT_FALSE(w<QCheckBox>(QStringLiteral("settings-statusline-percentages-text-toggle"))->isChecked());
    // Setting a control from the configuration must not be taken for a user's edit, which would
    // write and persist the value just read.
    EXPECT_EQ(persists, 0);
}

// Follows the sheet for a new field through submit and then through cancel. Only the submit may
// persist.
TEST_F(LayoutEditorTest, TheSheetAddsAFieldWithOnePersistAndOpeningItPersistsNothing)
{
    make();
    click(QStringLiteral("settings-statusline-add-custom-field-button"));
    ASSERT_NE(sheet(), nullptr);
    ASSERT_TRUE(editor->customFieldSheetTarget().has_value());
    // The target's identity tells the two uses of the sheet apart: "new" when adding, the field's
    // id when editing.
    EXPECT_EQ(editor->customFieldSheetTarget()->identity(), QStringLiteral("new"));
    EXPECT_FALSE(sheet()->isEditing());
    EXPECT_EQ(persists, 0);

    QTest::keyClicks(requireChild<QLineEdit>(*sheet(), QStringLiteral("custom-statusline-label-field")), QStringLiteral("Tokens"));
    requireChild<QPlainTextEdit>(*sheet(), QStringLiteral("custom-statusline-command-field"))->insertPlainText(QStringLiteral("date"));
    sheet()->submit();
    EXPECT_EQ(persists, 1);
    // The fixture has two fields, so the new one is the third and goes to the end of the list. It
    // gets a generated id with the prefix "custom:".
    ASSERT_EQ(config.customFields.size(), 3);
    EXPECT_EQ(config.customFields.last().label, QStringLiteral("Tokens"));
    EXPECT_TRUE(config.customFields.last().id.startsWith(QStringLiteral("custom:")));
    // Defining a field doesn't place it; the rows change only when the user picks it from a row's
    // menu.
    EXPECT_EQ(config.rows, fixture().rows);
    EXPECT_FALSE(editor->customFieldSheetTarget().has_value());

    // Cancel: nothing written, the target goes.
    click(QStringLiteral("settings-statusline-add-custom-field-button"));
    // The sheet is looked up again because this is a second one; the first ended with the submit
    // above.
    QTest::mouseClick(requireChild<QPushButton>(*sheet(), QStringLiteral("custom-statusline-cancel-button")), Qt::LeftButton);
    EXPECT_FALSE(editor->customFieldSheetTarget().has_value());
    EXPECT_EQ(persists, 1);
}

// Runs a saved field from the sheet first, then renames it. Its copy in the row has to follow the
// new label.
TEST_F(LayoutEditorTest, EditingAPlacedFieldUpdatesItsItemAndRunNowReachesTheCaller)
{
    make();
    click(QStringLiteral("settings-statusline-custom-field-edit-") + kPlaced.id);
    EXPECT_EQ(w<QToolButton>(QStringLiteral("settings-statusline-custom-field-edit-") + kPlaced.id)->accessibleName(),
              QStringLiteral("Edit Spend"));
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(editor->customFieldSheetTarget()->identity(), kPlaced.id);
    EXPECT_EQ(persists, 0);

    // The request goes to the callback given to the editor, with the field's id. The sentence that
    // comes back is kept by the sheet as its result.
    sheet()->runNow();
    EXPECT_EQ(runRequests, QStringList{kPlaced.id});
    EXPECT_EQ(sheet()->runNowResult(), std::optional<QString>(QStringLiteral("Started in 1 pane.")));

    auto* label = requireChild<QLineEdit>(*sheet(), QStringLiteral("custom-statusline-label-field"));
    // Selects the old text so that typing replaces it; otherwise the new letters would be added to
    // "Spend".
    label->selectAll();
    QTest::keyClicks(label, QStringLiteral("Budget"));
    sheet()->submit();
    EXPECT_EQ(persists, 1);
    EXPECT_EQ(config.customFields[0].id, kPlaced.id);
    EXPECT_EQ(config.customFields[0].label, QStringLiteral("Budget"));
    // The item in row B keeps its id and symbol and takes the new label. Had only the field list
    // changed, the row would still say "Spend".
    EXPECT_EQ(config.rows[1].items, (QList<StatusLineItem>{{kPlaced.id, QStringLiteral("Budget"), kPlaced.sfSymbol}}));
    // The line must show the new label without a call to refresh() by the test.
    EXPECT_EQ(w<QWidget>(QStringLiteral("settings-statusline-row-item-") + kPlaced.id)
                  ->findChild<QLabel*>(QStringLiteral("settings-statusline-row-item-label"))
                  ->text(),
              QStringLiteral("Budget"));
}

// Deals with a layout that changes while the sheet is open, so that the field being edited is gone
// when it is saved.
TEST_F(LayoutEditorTest, SavingAnEditOfAFieldRemovedMeanwhileChangesNothingButPersists)
{
    make();
    click(QStringLiteral("settings-statusline-custom-field-edit-") + kPlaced.id);
    ASSERT_NE(sheet(), nullptr);
    // Only the definition is taken away; row B still holds the item that pointed to it.
    config.customFields = {kUnplaced};
    const StatusLineConfig meanwhile = config;
    sheet()->submit();
    // The edited field must not be put back into the list, and the leftover item in row B must not
    // be touched. The unchanged layout is nevertheless written and persisted once, like any other
    // submit.
    EXPECT_EQ(config, meanwhile);
    EXPECT_EQ(persists, 1);
    EXPECT_EQ(writes, 1);
}

} // namespace
} // namespace zenquil
