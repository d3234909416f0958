/*
 * Checks what happens when a saved custom status line field is run by hand across open panes. The
 * fixture saves the same field in a global layout and in one profile's own layout, and adds a
 * second profile without a layout. Tests add panes with recording monitors and call
 * runSavedStatusLineFieldNow, which picks its targets by layout and harness. They then compare the
 * returned summary, what the monitors recorded and the traced event. The monitors only record and
 * answer, so the field's command is not executed.
 */
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Models/CustomFieldRunOutcome.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

using testing::ScopedWorkspaceDoubles;

// Runs fields by hand; a field already in flight coalesces. `manual` false: a monitor that
// can only be given its fields again.
class RunNowMonitor final : public PaneStatusMonitor, public CustomFieldManualRunner {
public:
    RunNowMonitor(Harness harness, bool inFlight)
        : harness_(harness)
        , inFlight_(inFlight)
    {
    }
    // Holds an id for each request, including those answered with Coalesced. A size of 1 therefore
    // means the pane was reached, not that a run started.
    QStringList ran;

    Harness harness() const override { return harness_; }
    void start() override {}
    void stop() override {}
    CustomFieldRunOutcome runCustomFieldNow(const CustomStatusLineField& field) override
    {
        ran << field.id;
        return inFlight_ ? CustomFieldRunOutcome::Coalesced : CustomFieldRunOutcome::Started;
    }

private:
    Harness harness_;
    bool inFlight_;
};

// Does not implement CustomFieldManualRunner, so the state has to fall back to handing over the
// fields.
class FieldsOnlyMonitor final : public PaneStatusMonitor {
public:
    // Each call appends a whole list, so the size counts calls and not fields.
    QList<QList<CustomStatusLineField>> given;
    Harness harness() const override { return Harness::Codex; }
    void start() override {}
    void stop() override {}
    void setCustomFields(const QList<CustomStatusLineField>& fields) override { given << fields; }
};

// Members are constructed in the order they are declared, before the constructor body runs. The
// doubles come first, so they are in place before the settings and the state exist and outlive
// both.
class RunSavedStatusLineFieldTest : public ::testing::Test {
protected:
    RunSavedStatusLineFieldTest()
    {
        field.id = QStringLiteral("custom:F");
        field.command = QStringLiteral("date");
        // Cursor is left out on purpose: a pane with that harness must be skipped even when its
        // layout matches.
        field.supportedHarnesses = {Harness::Claude, Harness::Codex};
        StatusLineConfig global;
        global.customFields = {field};
        settings.setStatusLineConfig(global);

        withLayout.id = Uuid::create();
        withLayout.name = QStringLiteral("Own layout");
        // The field id now matches in both scopes, so only the pane's profile can decide which run
        // reaches it.
        withLayout.statusLineConfig = global; // holds a field with the same id
        withoutLayout.id = Uuid::create();
        withoutLayout.name = QStringLiteral("Plain");
        // withoutLayout keeps its statusLineConfig unset, so its panes show the global layout.
        settings.setProfiles({withLayout, withoutLayout});
        state.setTabs({tab});
    }

    // Adds a pane with a recording monitor to the current tab. The reference is taken before the
    // move and stays good because moving a unique_ptr does not move the object. It is valid as
    // long as the tab keeps the pane and the pane keeps this monitor.
    RunNowMonitor& pane(const QString& name, std::optional<QUuid> profile, Harness harness = Harness::Claude,
                        bool inFlight = false)
    {
        auto p = testing::addPane(tab, name, harness);
        p->setProfileID(profile);
        auto monitor = std::make_unique<RunNowMonitor>(harness, inFlight);
        RunNowMonitor& ref = *monitor;
        p->installStatusLineMonitor(std::move(monitor));
        return ref;
    }
    // Returns the earliest matching event, not the latest. Without a match it returns an event
    // with no attributes, so a test fails on its comparison.
    TracingService::RecordedEvent span() const
    {
        for (const auto& e : doubles.events())
            if (e.name == "statusline.custom_field.run_now")
                return e;
        return {};
    }

    ScopedWorkspaceDoubles doubles;
    AppSettings settings;
    AppState state;
    std::shared_ptr<Tab> tab = testing::makeTab(QStringLiteral("T"));
    CustomStatusLineField field;
    Profile withLayout;
    Profile withoutLayout;
};

TEST_F(RunSavedStatusLineFieldTest, GlobalRunReachesPanesShowingTheGlobalLayoutOnly)
{
    RunNowMonitor& plain = pane("plain", std::nullopt);
    RunNowMonitor& own = pane("own", withLayout.id);
    RunNowMonitor& noLayout = pane("no-layout", withoutLayout.id);
    // This profile id is not in the settings, and such a pane counts as showing the global layout.
    // It is also the busy one, which gives the "already running" part of the summary.
    RunNowMonitor& deleted = pane("deleted", Uuid::create(), Harness::Codex, true);
    RunNowMonitor& cursor = pane("cursor", std::nullopt, Harness::Cursor); // not among the field's tools
    testing::addPane(tab, "loading", Harness::Claude);                     // no monitor

    // Three panes are targets: plain, no-layout and deleted. The first two start and the third
    // coalesces. The others drop out for a layout of their own, an unsupported harness and a
    // missing monitor.
    EXPECT_EQ(state.runSavedStatusLineFieldNow(field.id, std::nullopt, settings),
              QStringLiteral("Started 2 panes; already running in 1 pane."));
    EXPECT_EQ(plain.ran.size(), 1);
    EXPECT_TRUE(own.ran.isEmpty());
    EXPECT_EQ(noLayout.ran.size(), 1);
    EXPECT_EQ(deleted.ran.size(), 1);
    EXPECT_TRUE(cursor.ran.isEmpty());
    // A monitor carries the name of its pane's saved profile. No profile, or an id that matches
    // none, leaves it without a name.
    EXPECT_EQ(noLayout.profileName(), QStringLiteral("Plain"));
    EXPECT_FALSE(plain.profileName());
    EXPECT_FALSE(deleted.profileName());

    const auto s = span();
    EXPECT_EQ(s.attributes.value("scope"), QStringLiteral("global"));
    EXPECT_EQ(s.attributes.value("target_count"), QStringLiteral("3"));
    EXPECT_EQ(s.attributes.value("started_count"), QStringLiteral("2"));
    EXPECT_EQ(s.attributes.value("coalesced_count"), QStringLiteral("1"));
    // One started pane is enough for "started", even though another coalesced. The profile id is
    // recorded only for a run in profile scope.
    EXPECT_EQ(s.attributes.value("result"), QStringLiteral("started"));
    EXPECT_FALSE(s.attributes.contains("profile_id"));
}

TEST_F(RunSavedStatusLineFieldTest, ProfileRunReachesOnlyThatProfilesPanesWithItsOwnLayout)
{
    // The only target is busy, so nothing starts: the summary drops its "Started" part and the
    // result becomes "coalesced".
    RunNowMonitor& own = pane("own", withLayout.id, Harness::Claude, true);
    RunNowMonitor& plain = pane("plain", std::nullopt);
    RunNowMonitor& other = pane("other", withoutLayout.id);

    EXPECT_EQ(state.runSavedStatusLineFieldNow(field.id, withLayout.id, settings),
              QStringLiteral("Already running in 1 pane."));
    EXPECT_EQ(own.ran.size(), 1);
    EXPECT_TRUE(plain.ran.isEmpty() && other.ran.isEmpty());
    EXPECT_EQ(span().attributes.value("result"), QStringLiteral("coalesced"));
    EXPECT_EQ(span().attributes.value("profile_id"), Uuid::format(withLayout.id));

    // A profile without a layout of its own reaches nobody.
    EXPECT_EQ(state.runSavedStatusLineFieldNow(field.id, withoutLayout.id, settings),
              QStringLiteral("No matching saved panes."));
    EXPECT_TRUE(other.ran.isEmpty());
}

// A part with a count of zero is left out, and "pane" is singular for exactly 1. With 1 idle and 2
// busy panes the text reads "Started 1 pane; already running in 2 panes."
TEST_F(RunSavedStatusLineFieldTest, SummaryTextsAndNoMatch)
{
    struct Case {
        int idle;
        int inFlight;
        const char* expected;
    };
    const std::vector<Case> cases{
        {0, 0, "No matching saved panes."},
        {1, 0, "Started 1 pane."},
        {3, 0, "Started 3 panes."},
        {0, 3, "Already running in 3 panes."},
        {1, 2, "Started 1 pane; already running in 2 panes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new tab replaces the old one in the fixture and in the state, so panes from the
        // previous row are not counted. pane() adds to the fixture's tab, so both must be replaced
        // together.
        tab = testing::makeTab(QStringLiteral("T"));
        state.setTabs({tab});
        for (int i = 0; i < c.idle; ++i)
            pane(QStringLiteral("idle"), std::nullopt);
        for (int i = 0; i < c.inFlight; ++i)
            pane(QStringLiteral("busy"), std::nullopt, Harness::Claude, true);
        EXPECT_EQ(state.runSavedStatusLineFieldNow(field.id, std::nullopt, settings), QString::fromLatin1(c.expected));
    }
    // The tab still holds the three panes of the last row, so it is the unknown field id that
    // leaves no match.
    EXPECT_EQ(state.runSavedStatusLineFieldNow(QStringLiteral("custom:unsaved"), std::nullopt, settings),
              QStringLiteral("No matching saved panes."));
    EXPECT_EQ(span().attributes.value("target_count"), QStringLiteral("0"));
}

TEST_F(RunSavedStatusLineFieldTest, AMonitorWithoutAManualRunIsGivenItsFieldsAgain)
{
    auto p = testing::addPane(tab, "codex", Harness::Codex);
    auto monitor = std::make_unique<FieldsOnlyMonitor>();
    FieldsOnlyMonitor& ref = *monitor;
    p->installStatusLineMonitor(std::move(monitor));
    // Handing the fields over again counts as a start in the summary.
    EXPECT_EQ(state.runSavedStatusLineFieldNow(field.id, std::nullopt, settings), QStringLiteral("Started 1 pane."));
    // A size of 1 also shows that installing the monitor did not hand over any fields. ASSERT
    // guards the index on the next line.
    ASSERT_EQ(ref.given.size(), 1);
    // The monitor gets the layout's complete field list, not just the field that was asked for.
    EXPECT_EQ(ref.given[0], settings.statusLineConfig().customFields);
}

} // namespace
} // namespace zenquil
