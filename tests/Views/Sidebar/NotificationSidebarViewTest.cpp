#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Support/Uuid.h"
#include "support/QStringPrinting.h"
#include "support/TestEnvironment.h"
#include "support/TestSeed.h"
#include "Views/Sidebar/NotificationRowView.h"
#include "Views/Sidebar/NotificationSidebarView.h"
#include "Views/Theme.h"
#include "Views/TruncatingLabel.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <random>

namespace zenquil {
namespace {

using testing::ScopedTestHome;
using testing::ScopedWorkspaceDoubles;

// The pane and tab ids are freshly created and belong to nothing in an AppState. A test that needs
// a click to reach a real pane must overwrite paneID and tabID, as forPane does further down.
PaneNotification entry(const QString& paneName, bool isPriority, NotificationKind kind = NotificationKind::TerminalBell)
{
    PaneNotification n;
    n.id = Uuid::create();
    n.paneID = Uuid::create();
    n.paneName = paneName;
    n.tabID = Uuid::create();
    n.tabName = QStringLiteral("tab");
    n.isPriority = isPriority;
    n.timestamp = Date::now();
    n.kind = kind;
    return n;
}

// The sections top to bottom: "header:<text>", "divider" or "row:<pane name>".
QStringList sectionOutline(const NotificationSidebarView& sidebar)
{
    QStringList outline;
    QLayout* layout = sidebar.sectionsWidget()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (!widget)
            continue;
        // QLabel derives from QFrame, so the label cast has to come before the frame cast. The
        // row's pane name is read back by cutting the "notification-row-" prefix off its
        // objectName. A widget that fits none of the cases becomes "?", so it breaks the
        // comparison instead of going unseen.
        if (auto* row = qobject_cast<NotificationRowView*>(widget))
            outline << QStringLiteral("row:") + row->objectName().mid(QStringLiteral("notification-row-").size());
        else if (auto* label = qobject_cast<QLabel*>(widget))
            outline << QStringLiteral("header:") + label->text();
        else if (auto* frame = qobject_cast<QFrame*>(widget); frame && frame->frameShape() == QFrame::HLine)
            outline << QStringLiteral("divider");
        else
            outline << QStringLiteral("?");
    }
    return outline;
}

// The turn after a change, when the sidebar shows it.
void shown(NotificationSidebarView& sidebar)
{
    // Delivers just the queued method calls addressed to the sidebar itself, without running an
    // event loop. Deferred deletions are a different event type and stay pending, so a test that
    // counts widgets has to flush those separately.
    QCoreApplication::sendPostedEvents(&sidebar, QEvent::MetaCall);
}

// Members are constructed top to bottom and destroyed in reverse, so the test home and the doubles
// are in place before appState exists and outlive it. Keep that order when adding members.
class NotificationSidebarViewTest : public ::testing::Test {
protected:
    // A tab "work" of `count` panes "pane0", "pane1"…, in the workspace.
    void openPanes(int count)
    {
        // The panes are added before the tab joins appState, so the workspace receives a complete
        // tab. The index in panes matches the number in the pane's name, which bell() relies on.
        for (int i = 0; i < count; ++i)
            panes << testing::addPane(workTab, QStringLiteral("pane%1").arg(i));
        appState.appendTab(workTab);
    }
    // Raises a non-priority bell for panes[pane]. openPanes() must have run with a count above
    // that index, since the list is empty until then.
    void bell(qsizetype pane)
    {
        appState.addNotification(panes[pane]->id(), panes[pane]->name(), workTab->id(), workTab->name(), false,
                                 PaneAttentionEvent(PaneAttentionEvent::Source::RawBell));
    }

    ScopedTestHome home;
    ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings appSettings;
    // Created with the fixture but not part of appState until openPanes() appends it, so tests
    // that skip openPanes() run without this tab.
    std::shared_ptr<Tab> workTab = testing::makeTab(QStringLiteral("work"));
    QList<std::shared_ptr<Pane>> panes;
};

TEST_F(NotificationSidebarViewTest, SectionsSplitPriorityEntriesOnlyWhenTheSettingAsks)
{
    struct Case {
        const char* what;
        bool priorityEnabled;
        QList<std::pair<const char*, bool>> entries; // pane name, priority
        QStringList outline;
    };
    // Order within a section is the stored order, and a priority flag moves a row only when the
    // setting is on. For o1, p1, o2, p2 with p1 and p2 flagged, the outline becomes the Priority
    // header, p1, p2, a divider, the Other header, o1, o2. Without a priority entry there are no
    // headers, and without other entries there is no divider or second header.
    const std::vector<Case> cases = {
        {"empty", true, {}, {}},
        {"setting off: one list in stored order", false,
         {{"p1", true}, {"o1", false}, {"p2", true}},
         {"row:p1", "row:o1", "row:p2"}},
        {"setting on, no priority entry", true, {{"o1", false}, {"o2", false}}, {"row:o1", "row:o2"}},
        {"setting on, only priority entries", true, {{"p1", true}, {"p2", true}},
         {"header:Priority", "row:p1", "row:p2"}},
        {"setting on, both kinds", true,
         {{"o1", false}, {"p1", true}, {"o2", false}, {"p2", true}},
         {"header:Priority", "row:p1", "row:p2", "divider", "header:Other", "row:o1", "row:o2"}},
    };
    for (const Case& c : cases) {
        // Setting and list are both in place before the sidebar is built, so this covers the
        // constructor's own build and needs no shown().
        appSettings.setIsPriorityNotificationsEnabled(c.priorityEnabled);
        QList<PaneNotification> list;
        for (const auto& [name, priority] : c.entries)
            list << entry(QString::fromLatin1(name), priority);
        appState.setNotifications(list);
        NotificationSidebarView sidebar(appState, appSettings);
        EXPECT_EQ(sectionOutline(sidebar), c.outline) << c.what;
        EXPECT_EQ(sidebar.rows().size(), c.entries.size()) << c.what;
    }
}

TEST_F(NotificationSidebarViewTest, SectionsFollowChangesOfTheListAndTheSetting)
{
    appSettings.setIsPriorityNotificationsEnabled(false);
    NotificationSidebarView sidebar(appState, appSettings);
    EXPECT_EQ(sectionOutline(sidebar), QStringList{});

    // Starts from an empty sidebar so that rows appearing here prove it follows the list. The
    // non-priority entry comes first, so turning the setting on later has to change the order as
    // well as add headers.
    appState.setNotifications({entry(QStringLiteral("o1"), false), entry(QStringLiteral("p1"), true)});
    shown(sidebar);
    EXPECT_EQ(sectionOutline(sidebar), (QStringList{"row:o1", "row:p1"}));

    appSettings.setIsPriorityNotificationsEnabled(true);
    shown(sidebar);
    EXPECT_EQ(sectionOutline(sidebar), (QStringList{"header:Priority", "row:p1", "divider", "header:Other", "row:o1"}));
    // Rebuilt rows replace the old ones rather than piling up.
    EXPECT_EQ(sidebar.findChildren<NotificationRowView*>().size(), 2);
}

TEST_F(NotificationSidebarViewTest, ABurstOfAttentionEventsBuildsTheRowsOnce)
{
    // Attention events of one turn, as a flood of bells or notices brings them: for one pane
    // (its entry replaced each time) and for several.
    openPanes(3);
    NotificationSidebarView sidebar(appState, appSettings);
    shown(sidebar);
    // Flushes deletions left over from earlier work. Otherwise widgets still waiting to be deleted
    // would be counted in the baseline and vanish later, upsetting the exact count at the end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qsizetype widgetsBefore = QApplication::allWidgets().size();

    // Spread over three panes, this is 1000 bells per pane, so building rows per event would show
    // up as thousands of extra widgets.
    constexpr int kEvents = 3000;
    for (int i = 0; i < kEvents; ++i)
        bell(i % 3);
    // Before the turn ends nothing was built, nor left waiting to be deleted.
    EXPECT_LE(QApplication::allWidgets().size(), widgetsBefore);
    shown(sidebar);
    // Each new bell replaces its pane's earlier entry, so 3000 events leave one entry for each of
    // the three panes.
    EXPECT_EQ(appState.notifications().size(), 3);
    EXPECT_EQ(sidebar.rows().size(), 3);
    // The rows of the one rebuild, and nothing else.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Counts the row itself plus all its descendants, since findChildren searches recursively by
    // default.
    qsizetype rowWidgets = 0;
    for (NotificationRowView* row : sidebar.rows())
        rowWidgets += 1 + row->findChildren<QWidget*>().size();
    // An exact match, not an upper limit: a discarded row, a spare label or a second build would
    // all raise the total above the baseline plus the current rows.
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore + rowWidgets);
}

// Everything a row shows and does, one line per row, and the section lines, top to bottom.
QStringList shownRows(const NotificationSidebarView& sidebar)
{
    QStringList lines;
    const QStringList outline = sectionOutline(sidebar);
    QLayout* layout = sidebar.sectionsWidget()->layout();
    // Position among the rows alone. It advances only on row widgets, because headers and dividers
    // take layout slots but do not appear in rows().
    qsizetype next = 0;
    for (int i = 0; i < layout->count(); ++i) {
        auto* row = qobject_cast<NotificationRowView*>(layout->itemAt(i)->widget());
        if (!row)
            continue;
        const NotificationRowView::Marker marker = row->marker();
        // Joins the visible and identifying state of a row into one string, so a mismatch prints
        // the differing field. A marker without a symbol is written as "dot". The notification id
        // is included because a reused widget could show the right text and still act on an old
        // entry.
        lines << QStringList{row->objectName(),
                             row->accessibleName(),
                             row->titleLabel()->fullText(),
                             row->reasonLabel()->fullText(),
                             row->reasonLabel()->palette().color(QPalette::WindowText).name(QColor::HexArgb),
                             row->timeLabel()->text(),
                             marker.symbol.value_or(QStringLiteral("dot")),
                             marker.color.name(QColor::HexArgb),
                             Uuid::format(row->notificationID()),
                             row->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"),
                             // rows() lists the layout's rows in the same order.
                             next < sidebar.rows().size() && sidebar.rows()[next] == row ? QStringLiteral("listed")
                                                                                          : QStringLiteral("unlisted")}
                     .join(u'|');
        ++next;
    }
    // Catches rows() holding entries that the layout lacks, which the per-row "listed" check
    // cannot see because it only visits widgets in the layout.
    if (next != sidebar.rows().size())
        lines << QStringLiteral("rows() lists %1 rows").arg(sidebar.rows().size());
    return outline + lines;
}

TEST_F(NotificationSidebarViewTest, RowsUpdatedInPlaceShowWhatAFreshSidebarShows)
{
    // These locals hide the fixture's panes member. Each entry keeps its tab beside the pane,
    // since adding a notification needs the ids and names of both.
    QList<std::shared_ptr<Tab>> tabs;
    QList<std::pair<std::shared_ptr<Tab>, std::shared_ptr<Pane>>> panes;
    for (int t = 0; t < 3; ++t) {
        auto tab = testing::makeTab(QStringLiteral("tab%1").arg(t));
        for (int p = 0; p < 3; ++p)
            panes.append({tab, testing::addPane(tab, QStringLiteral("t%1p%2").arg(t).arg(p))});
        appState.appendTab(tab);
    }
    // Both sidebars get this one frozen instant, so their time labels cannot differ because the
    // clock moved between building one and the other.
    const QDateTime fixedNow = QDateTime::currentDateTime();
    const NotificationSidebarView::Clock clock = [fixedNow] { return fixedNow; };
    using Source = PaneAttentionEvent::Source;
    const std::vector<Source> sources = {Source::RawBell,   Source::Osc777,       Source::ClaudeNotification,
                                         Source::ClaudeStop, Source::OpenCodeStop, Source::ClaudePermissionRequest};

    const quint32 firstSeed = zenquil::testing::firstTestSeed();
    // Ten consecutive seeds per run. Changes, indexes and the shuffle all draw from the one
    // generator, so adding or removing a draw changes what follows for a given seed.
    for (quint32 seed = firstSeed; seed < firstSeed + 10; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " (ZENQUIL_TEST_SEED=" << seed << " replays it)");
        std::mt19937 random(seed);
        // Both bounds are included, so an index needs size - 1 as its upper bound. The standard
        // leaves the distribution's algorithm to the library, so a seed is sure to replay the same
        // steps only with the same standard library.
        const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        // appState and appSettings outlive the loop, so the list is emptied and the setting drawn
        // again to keep one seed's run from depending on the previous seed.
        appState.setNotifications({});
        appSettings.setIsPriorityNotificationsEnabled(pick(0, 1) == 1);
        NotificationSidebarView sidebar(appState, appSettings);
        sidebar.setClock(clock);
        for (int step = 0; step < 120; ++step) {
            // A turn's changes, mostly attention events.
            QStringList done;
            // One to four changes are made before shown(), so the sidebar has to cope with several
            // changes in a single update, such as an add and a clear of the same pane.
            for (int change = pick(1, 4); change > 0; --change) {
                const auto& [tab, pane] = panes[pick(0, int(panes.size()) - 1)];
                // Out of twenty values, 0 to 10 add an attention event, 11 to 13 clear a pane, 14
                // and 15 add a pull request entry, 16 clears those, 17 acknowledges, 18 toggles
                // the sections and 19 reorders. With an empty list, 17 falls through to the
                // toggle, because there is nothing to acknowledge.
                const int what = pick(0, 19);
                if (what < 11) {
                    const Source source = sources[size_t(pick(0, int(sources.size()) - 1))];
                    // One time in three there is no reason. Otherwise it is one of r0 to r3, few
                    // enough that a pane's new entry often repeats the text of its old one.
                    const std::optional<QString> reason =
                        pick(0, 2) == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("r%1").arg(pick(0, 3)));
                    appState.addNotification(pane->id(), pane->name(), tab->id(), tab->name(), pick(0, 2) == 0,
                                             PaneAttentionEvent(source, reason));
                    done << QStringLiteral("add %1").arg(pane->name());
                } else if (what < 14) {
                    appState.clearNotification(pane->id());
                    done << QStringLiteral("clear %1").arg(pane->name());
                } else if (what < 16) {
                    if (pick(0, 1) == 0)
                        appState.addPRMergedNotification(pane->id(), pane->name(), tab->id(), tab->name(), pick(1, 9),
                                                         QStringLiteral("title"));
                    else
                        appState.addPRClosedNotification(pane->id(), pane->name(), tab->id(), tab->name(), pick(1, 9),
                                                         QStringLiteral("title"));
                    done << QStringLiteral("pr %1").arg(pane->name());
                } else if (what < 17) {
                    // Both kinds are cleared because the test does not record which of the two the
                    // pane last received.
                    appState.clearPRMergedNotification(pane->id());
                    appState.clearPRClosedNotification(pane->id());
                    done << QStringLiteral("unpr %1").arg(pane->name());
                } else if (what < 18 && !appState.notifications().isEmpty()) {
                    const QList<PaneNotification>& list = appState.notifications();
                    appState.acknowledgeNotification(list[pick(0, int(list.size()) - 1)].id);
                    done << QStringLiteral("acknowledge");
                } else if (what < 19) {
                    appSettings.setIsPriorityNotificationsEnabled(!appSettings.isPriorityNotificationsEnabled());
                    done << QStringLiteral("toggle sections");
                } else {
                    // Entries restored as they were saved: several per pane, in any order.
                    QList<PaneNotification> list = appState.notifications();
                    std::shuffle(list.begin(), list.end(), random);
                    // Appends a full copy of the first entry, id included, so a, b, c becomes a,
                    // b, c, a. Matching rows to entries by pane or by notification id therefore
                    // has to handle duplicates.
                    if (!list.isEmpty())
                        list << list.first();
                    appState.setNotifications(list);
                    done << QStringLiteral("reorder");
                }
            }
            shown(sidebar);
            // The expected result comes from a sidebar built from scratch on the same state, so
            // the updated one is right when it cannot be told apart from it. The assertion ends
            // the whole test at the first mismatch, since later steps would start from a column
            // already wrong.
            NotificationSidebarView fresh(appState, appSettings);
            fresh.setClock(clock);
            ASSERT_EQ(shownRows(sidebar), shownRows(fresh)) << "step " << step << ": " << done.join(", ").toStdString();
        }
        // Rows that went are out of the column; none is left over.
        EXPECT_EQ(sidebar.sectionsWidget()->findChildren<NotificationRowView*>().size(), sidebar.rows().size());
    }
}

TEST_F(NotificationSidebarViewTest, ABellReplacesItsPanesRowInPlaceAndLeavesTheOthers)
{
    openPanes(3);
    for (int pane = 0; pane < 3; ++pane)
        bell(pane);
    NotificationSidebarView sidebar(appState, appSettings);
    // A copy of the widget pointers. Comparing it with later rows() results checks widget
    // identity, which a comparison of texts would miss.
    const QList<NotificationRowView*> before = sidebar.rows();
    ASSERT_EQ(before.size(), 3);

    bell(1);
    shown(sidebar);
    EXPECT_EQ(sidebar.rows(), before) << "the same row widgets";
    // The same widget must now carry the id of the replacement entry, which keeps index 1 in the
    // stored list.
    EXPECT_EQ(sidebar.rows()[1]->notificationID(), appState.notifications()[1].id) << "showing the new entry";

    appState.clearNotification(panes[0]->id());
    shown(sidebar);
    // Removing pane0 must leave the other two widgets alone, so the old list without its first
    // pointer is expected.
    EXPECT_EQ(sidebar.rows(), before.mid(1));
    EXPECT_EQ(sectionOutline(sidebar), (QStringList{"row:pane1", "row:pane2"}));

    // Pane0 has no entry left to replace, so its new one goes to the end of the list instead of
    // back to the first place. The two surviving rows keep their widgets and the added row comes
    // third.
    bell(0);
    shown(sidebar);
    ASSERT_EQ(sidebar.rows().size(), 3);
    EXPECT_EQ(sidebar.rows().first(2), before.mid(1));
    EXPECT_EQ(sectionOutline(sidebar), (QStringList{"row:pane1", "row:pane2", "row:pane0"}));

    // A click acknowledges the entry the row shows now.
    QTest::mouseClick(sidebar.rows()[0], Qt::LeftButton);
    shown(sidebar);
    EXPECT_EQ(sectionOutline(sidebar), (QStringList{"row:pane2", "row:pane0"}));
    EXPECT_EQ(appState.activePaneID(), panes[1]->id());
}

TEST_F(NotificationSidebarViewTest, ColumnCarriesItsFixedControls)
{
    NotificationSidebarView sidebar(appState, appSettings);
    EXPECT_EQ(sidebar.objectName(), QStringLiteral("notification-sidebar"));
    // Equal minimum and maximum widths mean a layout cannot stretch or shrink the column.
    EXPECT_EQ(sidebar.minimumWidth(), 240);
    EXPECT_EQ(sidebar.maximumWidth(), 240);
    auto* clearAll = sidebar.findChild<QPushButton*>(QStringLiteral("notification-clear-all"));
    ASSERT_TRUE(clearAll);
    EXPECT_EQ(clearAll->text(), QStringLiteral("Clear All"));
    bool hasTitle = false;
    // The title is looked up by its text among all labels, so the test does not depend on where
    // the label sits.
    for (QLabel* label : sidebar.findChildren<QLabel*>())
        hasTitle = hasTitle || label->text() == QStringLiteral("Notifications");
    EXPECT_TRUE(hasTitle);
}

TEST_F(NotificationSidebarViewTest, ClearAllEmptiesTheListAndWritesTheSessionEvenWhenEmpty)
{
    for (int count : {0, 3}) {
        // New doubles for each round, created before the state that uses them, start the save
        // count at zero. Both counts can then expect exactly one save.
        ScopedWorkspaceDoubles fresh;
        AppState state;
        QList<PaneNotification> list;
        // With three entries, pane1 is the priority one, so clearing has to remove both kinds.
        // With zero the loop adds nothing and the button is clicked on an empty list.
        for (int i = 0; i < count; ++i)
            list << entry(QStringLiteral("pane%1").arg(i), i == 1);
        state.setNotifications(list);
        NotificationSidebarView sidebar(state, appSettings);

        QTest::mouseClick(sidebar.findChild<QPushButton*>(QStringLiteral("notification-clear-all")), Qt::LeftButton);
        shown(sidebar);

        EXPECT_TRUE(state.notifications().isEmpty()) << count;
        // A click saves once even when there was nothing to clear. This has to be an assertion
        // that stops the test, because the next line calls first(), which is invalid on an empty
        // list.
        ASSERT_EQ(fresh.sessionSaver->saves(), 1) << count;
        EXPECT_TRUE(fresh.sessionSaver->savedNotifications.first().isEmpty()) << "written after emptying";
        EXPECT_TRUE(fresh.notifications->calls.isEmpty()) << "delivered banners stay";
        EXPECT_TRUE(sidebar.rows().isEmpty());
    }
}

TEST_F(NotificationSidebarViewTest, ClickingARowTakesTheUserToItsPaneAndClearsThePanesEntries)
{
    auto work = testing::makeTab(QStringLiteral("work"));
    auto agent = testing::addPane(work, QStringLiteral("agent"));
    auto other = testing::makeTab(QStringLiteral("other"));
    auto otherPane = testing::addPane(other, QStringLiteral("helper"));
    appState.appendTab(work);
    appState.appendTab(other);
    // Starts on the other tab and pane, so the click has to change both active ids for the checks
    // below to pass.
    appState.setActiveTabID(other->id());
    appState.setActivePaneID(otherPane->id());

    // Replaces the made-up ids from entry() with those of a real pane and tab, so that a click can
    // find its target.
    auto forPane = [](const Pane& pane, const Tab& tab) {
        PaneNotification n = entry(pane.name(), false);
        n.paneID = pane.id();
        n.tabID = tab.id();
        n.tabName = tab.name();
        return n;
    };
    const PaneNotification keep = forPane(*otherPane, *other);
    // Two agent entries surround the helper's. A single click must remove both of them and leave
    // the one in between untouched.
    appState.setNotifications({forPane(*agent, *work), keep, forPane(*agent, *work)});
    NotificationSidebarView sidebar(appState, appSettings);

    auto* row = sidebar.findChild<NotificationRowView*>(QStringLiteral("notification-row-agent"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    shown(sidebar);

    EXPECT_EQ(appState.activeTabID(), work->id());
    EXPECT_EQ(appState.activePaneID(), agent->id());
    EXPECT_EQ(appState.notifications(), QList<PaneNotification>{keep});
    EXPECT_EQ(sectionOutline(sidebar), QStringList{"row:helper"});
    // findChild searches the whole object tree and also finds hidden widgets, so the row must have
    // left the tree and not merely be out of sight.
    EXPECT_FALSE(sidebar.findChild<NotificationRowView*>(QStringLiteral("notification-row-agent")));
}

TEST_F(NotificationSidebarViewTest, ClickingTheRowOfAClosedPaneChangesNothing)
{
    // The ids from entry() match no open tab or pane, which is what makes this the row of a closed
    // pane.
    const PaneNotification orphan = entry(QStringLiteral("gone"), false);
    appState.setNotifications({orphan});
    NotificationSidebarView sidebar(appState, appSettings);

    QTest::mouseClick(sidebar.findChild<NotificationRowView*>(QStringLiteral("notification-row-gone")), Qt::LeftButton);

    EXPECT_EQ(appState.notifications(), QList<PaneNotification>{orphan});
    EXPECT_EQ(sectionOutline(sidebar), QStringList{"row:gone"});
    // The entry stays in the list and nothing is saved, so a click without a target has no lasting
    // effect.
    EXPECT_EQ(doubles.sessionSaver->saves(), 0);
}

TEST_F(NotificationSidebarViewTest, RowsOfPanesWithOneNameShareTheirIdentifier)
{
    appState.setNotifications({entry(QStringLiteral("twin"), false), entry(QStringLiteral("twin"), true)});
    NotificationSidebarView sidebar(appState, appSettings);
    // The objectName comes from the pane name alone, so it is not unique: a lookup by name may
    // return either of the two rows, even across the priority split.
    EXPECT_EQ(sidebar.findChildren<NotificationRowView*>(QStringLiteral("notification-row-twin")).size(), 2);
}

TEST_F(NotificationSidebarViewTest, TimesTurnIntoDatesWhenTheLocalDayEnds)
{
    const QDate day(2024, 3, 15);
    auto at = [](QDate date, QTime time) { return QDateTime(date, time); };
    struct Case {
        const char* pane;
        QDateTime timestamp;
        QString beforeMidnight;
        QString afterMidnight;
    };
    // The sidebar's clock goes from 23:59 on 15 March to one second past midnight. 22:15 and 00:00
    // on the 15th both belong to the first day and turn into 03/15/2024, while an entry from the
    // 13th shows its date both times.
    const std::vector<Case> cases = {
        {"evening", at(day, QTime(22, 15)), QStringLiteral("22:15"), QStringLiteral("03/15/2024")},
        {"early", at(day, QTime(0, 0)), QStringLiteral("00:00"), QStringLiteral("03/15/2024")},
        {"older", at(day.addDays(-2), QTime(23, 59)), QStringLiteral("03/13/2024"), QStringLiteral("03/13/2024")},
    };
    QList<PaneNotification> list;
    for (const Case& c : cases) {
        PaneNotification n = entry(QString::fromLatin1(c.pane), false);
        n.timestamp = Date::fromQDateTime(c.timestamp);
        list << n;
    }
    appState.setNotifications(list);
    NotificationSidebarView sidebar(appState, appSettings);
    // A missing row yields "<no row>", so it fails as a readable mismatch instead of a null
    // dereference.
    auto timeOf = [&sidebar](const char* pane) {
        auto* row = sidebar.findChild<NotificationRowView*>(QStringLiteral("notification-row-") + QLatin1String(pane));
        return (row ? row->timeLabel()->text() : QStringLiteral("<no row>")).toStdString();
    };
    // How long the armed timer waits, against the wait to the clock's next local midnight.
    auto expectArmedForNextMidnight = [&sidebar](const QDateTime& now, const char* when) {
        const QTimer* timer = sidebar.dayChangeTimer();
        ASSERT_TRUE(timer->isActive()) << when;
        EXPECT_TRUE(timer->isSingleShot()) << when;
        // startOfDay() gives the day's first valid moment, which matters in zones where a clock
        // change skips midnight. At 23:59:00 the wait is 60000 ms, so between 55000 and 60000 ms
        // must remain; the five seconds allow for time spent in the test itself.
        const qint64 expected = now.msecsTo(now.date().addDays(1).startOfDay());
        EXPECT_LE(timer->remainingTime(), expected) << when;
        EXPECT_GE(timer->remainingTime(), expected - 5000) << when;
    };

    QDateTime now = at(day, QTime(23, 59));
    // The clock captures now by reference, so assigning to now later moves the sidebar's time. The
    // labels are checked right after this call without shown(), so setClock() has to refresh the
    // rows and re-arm the timer at once.
    sidebar.setClock([&now] { return now; });
    for (const Case& c : cases)
        EXPECT_EQ(timeOf(c.pane), c.beforeMidnight.toStdString()) << c.pane;
    expectArmedForNextMidnight(now, "before midnight");

    now = at(day.addDays(1), QTime(0, 0, 1));
    // Emits the timer's signal by name instead of waiting for it. The real timer has not run out,
    // but the check below still proves it was set again: a left-over wait of at most 60000 ms is
    // far below the 86399000 ms to the next midnight.
    QMetaObject::invokeMethod(sidebar.dayChangeTimer(), "timeout");
    for (const Case& c : cases)
        EXPECT_EQ(timeOf(c.pane), c.afterMidnight.toStdString()) << c.pane;
    expectArmedForNextMidnight(now, "re-armed after midnight");

    // Rows built later take their form from the same clock.
    PaneNotification fresh = entry(QStringLiteral("fresh"), false);
    // Exactly midnight on the 16th counts as the clock's current day, so it shows 00:00, while the
    // evening entry of the 15th keeps its date after the list is set again.
    fresh.timestamp = Date::fromQDateTime(at(day.addDays(1), QTime(0, 0)));
    appState.setNotifications(list << fresh);
    shown(sidebar);
    EXPECT_EQ(timeOf("fresh"), "00:00");
    EXPECT_EQ(timeOf("evening"), "03/15/2024");
}

TEST(NotificationRowViewTest, TimeShowsTheClockOnTheSameDayAndTheDateOtherwise)
{
    const QDate today(2024, 3, 15);
    auto at = [](QDate day, QTime time) { return Date::fromQDateTime(QDateTime(day, time)); };
    struct Case {
        const char* what;
        Date timestamp;
        QDateTime now;
        QString shown;
    };
    // The choice rests on the full calendar date, not on elapsed time. 23:59 yesterday is only two
    // minutes before 00:01 yet shows a date, and the same day and month a year earlier does too. A
    // later date is treated the same way, and seconds are dropped, so 00:00:30 shows 00:00.
    const std::vector<Case> cases = {
        {"this morning", at(today, QTime(9, 5)), QDateTime(today, QTime(18, 0)), QStringLiteral("09:05")},
        {"24-hour clock", at(today, QTime(21, 7)), QDateTime(today, QTime(22, 0)), QStringLiteral("21:07")},
        {"just after midnight", at(today, QTime(0, 0, 30)), QDateTime(today, QTime(0, 1)), QStringLiteral("00:00")},
        {"late yesterday", at(today.addDays(-1), QTime(23, 59)), QDateTime(today, QTime(0, 1)),
         QStringLiteral("03/14/2024")},
        {"same date a year ago", at(today.addYears(-1), QTime(12, 0)), QDateTime(today, QTime(12, 0)),
         QStringLiteral("03/15/2023")},
        {"tomorrow", at(today.addDays(1), QTime(1, 0)), QDateTime(today, QTime(23, 0)), QStringLiteral("03/16/2024")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotificationRowView::formattedTime(c.timestamp, c.now), c.shown) << c.what;
}

TEST(NotificationRowViewTest, RowShowsTitleReasonAndTimeAsPlainText)
{
    // The names and the reason contain markup on purpose. They must come through character for
    // character, in the objectName as well as in the labels.
    PaneNotification today = entry(QStringLiteral("<i>pane</i>"), false);
    today.tabName = QStringLiteral("<b>tab</b>");
    today.reason = QStringLiteral("needs <a href='x'>you</a>");
    const QDateTime earlier(QDate::currentDate().addDays(-3), QTime(10, 0));
    PaneNotification old = entry(QStringLiteral("old"), false);
    old.timestamp = Date::fromQDateTime(earlier);

    NotificationRowView row(today);
    EXPECT_EQ(row.objectName(), QStringLiteral("notification-row-<i>pane</i>"));
    EXPECT_EQ(row.titleLabel()->fullText(), QStringLiteral("<b>tab</b> / <i>pane</i>"));
    EXPECT_EQ(row.reasonLabel()->fullText(), QStringLiteral("needs <a href='x'>you</a>"));
    // Equal text is not enough: a QLabel's default format guesses whether its text is rich text
    // and would render these tags. Only the plain text format guarantees they are shown literally.
    for (const QLabel* label : std::initializer_list<const QLabel*>{row.titleLabel(), row.reasonLabel(), row.timeLabel()})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.timeLabel()->text(), today.timestamp.toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm")));

    NotificationRowView oldRow(old);
    EXPECT_EQ(oldRow.timeLabel()->text(), earlier.toString(QStringLiteral("MM/dd/yyyy")));
}

TEST(NotificationRowViewTest, MarkerAndReasonColourFollowTheKindBeforeThePriority)
{
    using Marker = NotificationRowView::Marker;
    const Marker merge{QStringLiteral("arrow.triangle.merge"), Theme::systemPurple()};
    const Marker orange{std::nullopt, Theme::systemOrange()};
    const Marker accent{std::nullopt, Theme::accent()};
    struct Case {
        NotificationKind kind;
        bool isPriority;
        Marker marker;
        QColor reason;
    };
    // A merged pull request wins over priority, so it keeps the merge symbol and purple with the
    // flag on or off. A closed one gets no marker of its own and follows the flag like the other
    // kinds here: orange dot with priority, accent dot without. Priority leaves the reason colour
    // unchanged.
    const std::vector<Case> cases = {
        {NotificationKind::PRMerged, false, merge, Theme::systemPurple()},
        {NotificationKind::PRMerged, true, merge, Theme::systemPurple()},
        {NotificationKind::PRClosed, false, accent, Theme::secondaryLabel()},
        {NotificationKind::PRClosed, true, orange, Theme::secondaryLabel()},
        {NotificationKind::TerminalBell, true, orange, Theme::secondaryLabel()},
        {NotificationKind::ClaudeStop, false, accent, Theme::secondaryLabel()},
    };
    for (const Case& c : cases) {
        const PaneNotification n = entry(QStringLiteral("p"), c.isPriority, c.kind);
        const std::string label = notificationKindRawValue(c.kind).toStdString() + (c.isPriority ? " priority" : "");
        EXPECT_EQ(NotificationRowView::markerFor(n), c.marker) << label;
        EXPECT_EQ(NotificationRowView::reasonColor(n), c.reason) << label;
    }
}

TEST(NotificationRowViewTest, PullRequestRowsShowTheirOutcome)
{
    PaneNotification merged = entry(QStringLiteral("p"), false, NotificationKind::PRMerged);
    merged.prNumber = 42;
    PaneNotification closed = entry(QStringLiteral("p"), false, NotificationKind::PRClosed);
    closed.prNumber = 7;
    // The temporary row lives until the end of the full expression, so the label pointer is valid
    // while its text is read. Do not store that pointer in a variable. The wording is built from
    // the kind and prNumber, since no reason is set on these entries.
    EXPECT_EQ(NotificationRowView(merged).reasonLabel()->fullText(), QStringLiteral("PR #42 merged"));
    EXPECT_EQ(NotificationRowView(closed).reasonLabel()->fullText(), QStringLiteral("PR #7 closed"));
}

} // namespace
} // namespace zenquil
