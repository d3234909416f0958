/*
 * Drives a trace dashboard from files to widgets: the tests write span files into tab folders,
 * open the view over a repository for their parent folder, and read its child widgets by object
 * name. Clicking a pane row loads that pane's file into a list of traces, which a filter narrows,
 * and choosing a trace puts a detail view in the list's place. The folder is listed again on the
 * refresh button or when the view appears, whereas the file of the chosen pane is followed as it
 * grows. The selected pane and trace are kept as ids, so they outlast a new listing or a change of
 * pane.
 */
#include "Platform/Tracing/TraceFileReader.h"
#include "Services/Dashboards/TraceRepository.h"
#include "Views/Dashboards/TraceDashboardView.h"
#include "Views/Dashboards/TraceDetailView.h"
#include "Views/Dashboards/TraceListRow.h"
#include "Views/Dashboards/TraceListView.h"
#include "Views/Dashboards/TracePaneDetailView.h"
#include "Views/Dashboards/TracePaneSidebarView.h"
#include "Views/Dashboards/TraceWaterfallView.h"
#include "Views/Theme.h"

#include "Views/Dashboards/DashboardTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using namespace zenquil::testing;

class TraceDashboardViewTest : public ::testing::Test {
protected:
    QString traces() const { return home.path("traces"); }
    // The relative path is a tab folder followed by a pane file. With append the existing spans
    // stay, which is how a test makes a pane's file grow.
    void write(const QString& relative, const QByteArray& contents, bool append = false)
    {
        writeDashboardFile(traces() + "/" + relative, contents, append);
    }

    // The dashboard as its window shows it; the refresh of its first appearance has run.
    void open()
    {
        repository = std::make_unique<TraceRepository>(traces());
        dashboard = std::make_unique<TraceDashboardView>(*repository);
        dashboard->resize(900, 600);
        dashboard->show();
        QTest::qWait(0);
    }

    // Finds a child by object name and type, null if there is none. The default type is enough for
    // tests that just ask about visibility.
    template <typename T = QWidget>
    T* find(const char* name) const
    {
        return dashboard->findChild<T*>(QString::fromLatin1(name));
    }
    QList<QAbstractButton*> paneRows() const
    {
        // Rows come in listing order, and the tests index them so. With the two tabs below, 0 is
        // Backend's claude, 1 its codex and 2 Frontend's claude.
        return dashboard->findChildren<QAbstractButton*>("trace-dashboard-pane-row");
    }
    // For tests that should not depend on the listing order. Of two rows with the same name the
    // first is returned.
    QAbstractButton* paneRow(const QString& name) const
    {
        for (QAbstractButton* row : paneRows()) {
            if (row->accessibleName() == name)
                return row;
        }
        return nullptr;
    }
    // The root names of the rows on show, from top to bottom. They come from the summaries and not
    // from the labels, which may hold a shortened name.
    QStringList listedRoots() const
    {
        QStringList roots;
        for (const TraceListRow* row : dashboard->findChildren<TraceListRow*>("trace-dashboard-list-row")) {
            if (!row->isHidden())
                roots.append(row->summary().rootName);
        }
        return roots;
    }
    // Null while the list is showing, so it doubles as the check for which of the two is open.
    TraceDetailView* detail() const { return dashboard->findChild<TraceDetailView*>(); }
    // isVisible() also needs the parents to be on screen, so a label inside a hidden empty state
    // does not count.
    bool hasLabel(const QWidget* root, const QString& text) const
    {
        for (const QLabel* l : root->findChildren<QLabel*>()) {
            if (l->text() == text && l->isVisible())
                return true;
        }
        return false;
    }

    // Two tabs that each hold a pane whose id is "claude-11111111", and a second pane.
    void writeTwoTabs()
    {
        // Three spans in two traces. Trace t1 runs from 1000 to 3000 with one child inside it; t2
        // has no duration and starts later, at 5000, so it is listed first.
        write("Backend-1A2B3C4D/claude-11111111.jsonl",
              spanLine("app.launched", "t1", "s1", 1000, 3000) + spanLine("pane.created", "t1", "s2", 1500, 2000, "s1") +
                  spanLine("tab.closed", "t2", "s3", 5000, 5000));
        write("Backend-1A2B3C4D/codex-22222222.jsonl", spanLine("pr.graphql.query", "t9", "s9", 100, 200));
        write("Frontend-2B3C4D5E/claude-11111111.jsonl", spanLine("session.pr_check", "t5", "s5", 0, 10));
    }

    ScopedTestHome home;
    std::unique_ptr<TraceRepository> repository;
    std::unique_ptr<TraceDashboardView> dashboard;
};

TEST_F(TraceDashboardViewTest, EmptyOrMissingFolderShowsBothEmptyStates)
{
    // The missing folder has to come first: the second round creates it, and it stays.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        if (exists) {
            ASSERT_TRUE(QDir().mkpath(traces()));
        }
        open();
        auto* empty = find("trace-dashboard-sidebar-empty-state");
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isVisible());
        EXPECT_TRUE(hasLabel(empty, "No trace files found."));
        EXPECT_TRUE(hasLabel(empty, "Turn on Debug Mode in Settings → Debug, then use the app."));
        EXPECT_FALSE(find("trace-dashboard-sidebar-list")->isVisible());
        auto* detail = find("trace-dashboard-empty-detail");
        ASSERT_NE(detail, nullptr);
        EXPECT_TRUE(detail->isVisible());
        EXPECT_TRUE(hasLabel(detail, "Select a pane to view its spans."));
        EXPECT_EQ(find<QAbstractButton>("trace-dashboard-refresh-button")->toolTip(), "Refresh pane list");
    }
}

TEST_F(TraceDashboardViewTest, RefreshButtonAndEachAppearanceListTheFolderAgain)
{
    open();
    EXPECT_TRUE(paneRows().isEmpty());
    writeTwoTabs();
    // Writing the files has no effect on the rows until a refresh or a new appearance.
    EXPECT_TRUE(paneRows().isEmpty()); // nothing re-lists on its own
    QTest::mouseClick(find<QAbstractButton>("trace-dashboard-refresh-button"), Qt::LeftButton);
    EXPECT_EQ(paneRows().size(), 3);
    EXPECT_FALSE(find("trace-dashboard-sidebar-empty-state")->isVisible());
    QTest::mouseClick(paneRows()[0], Qt::LeftButton);

    // The new tab's name sorts after Backend and Frontend, so row 0 is still the pane chosen
    // above.
    write("Later-3C4D5E6F/shell-33333333.jsonl", spanLine("a", "t", "s", 0, 1));
    // Hiding and showing counts as a new appearance. Its refresh is queued, hence the turn of the
    // event loop before the rows are counted.
    dashboard->hide();
    dashboard->show();
    QTest::qWait(0);
    EXPECT_EQ(paneRows().size(), 4);
    // The selection survives the new listing.
    EXPECT_EQ(dashboard->selectedPaneID(), "claude-11111111");
    EXPECT_TRUE(paneRows()[0]->isChecked());
}

TEST_F(TraceDashboardViewTest, ChoosingAPaneHighlightsEveryRowWithItsId)
{
    writeTwoTabs();
    open();
    // The pointers are used across several clicks, which requires that choosing a pane leaves the
    // row widgets in place.
    QList<QAbstractButton*> rows = paneRows();
    ASSERT_EQ(rows.size(), 3);
    for (const QAbstractButton* row : rows) {
        EXPECT_EQ(row->height(), 40);
        EXPECT_FALSE(row->isChecked());
    }
    QTest::mouseClick(rows[0], Qt::LeftButton); // Backend's claude

    EXPECT_FALSE(find("trace-dashboard-empty-detail")->isVisible());
    EXPECT_EQ(listedRoots(), (QStringList{"tab.closed", "app.launched"}));
    // Both tabs' "claude" rows carry the selection; the codex row does not.
    EXPECT_TRUE(rows[0]->isChecked());
    EXPECT_FALSE(rows[1]->isChecked());
    EXPECT_TRUE(rows[2]->isChecked());
    const QImage selected = rows[0]->grab().toImage();
    const QImage plain = rows[1]->grab().toImage();
    // rgb() leaves out alpha, so the colour channels alone are compared. The same point in an
    // unselected row must differ, or the check would prove nothing.
    EXPECT_EQ(selected.pixelColor(20, 3).rgb(), Theme::selectedBlue().rgb());
    EXPECT_NE(plain.pixelColor(20, 3).rgb(), Theme::selectedBlue().rgb());

    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(listedRoots(), QStringList{"pr.graphql.query"});
    EXPECT_FALSE(rows[0]->isChecked());
    EXPECT_TRUE(rows[1]->isChecked());
}

TEST_F(TraceDashboardViewTest, FilterKeepsMatchingRootsAndTheCountIgnoresIt)
{
    writeTwoTabs();
    open();
    QTest::mouseClick(paneRows()[0], Qt::LeftButton);
    auto* field = find<QLineEdit>("trace-dashboard-filter-field");
    ASSERT_NE(field, nullptr);
    struct Case {
        const char* filter;
        QStringList roots;
    };
    // The text is matched anywhere in the root name, ignoring case and without trimming. Neither
    // name holds a blank, so " " finds nothing, while "." occurs in both.
    for (const Case& k : {Case{"APP", {"app.launched"}}, Case{"launch", {"app.launched"}}, Case{"", {"tab.closed", "app.launched"}},
                          Case{" ", {}}, Case{"app.launched ", {}}, Case{".", {"tab.closed", "app.launched"}}}) {
        SCOPED_TRACE(k.filter);
        // As the user edits: select everything, delete it, type.
        field->selectAll();
        // In the first round the field is already empty and the key press does nothing.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, k.filter);
        EXPECT_EQ(listedRoots(), k.roots);
        // Two spans of t1 and one of t2: the count covers the pane's file, whatever the filter
        // leaves.
        EXPECT_EQ(find<QLabel>("trace-dashboard-span-count")->text(), "3 spans");
        EXPECT_EQ(find("trace-dashboard-empty-state")->isVisible(), k.roots.isEmpty());
        // The field has to stay when nothing matches, or the filter could not be changed back.
        EXPECT_TRUE(field->isVisible());
    }
}

TEST_F(TraceDashboardViewTest, PaneWithoutSpansListsNothing)
{
    // A blank line and a truncation marker are not spans, so the file is listed as a pane yet
    // counts zero.
    write("Backend-1A2B3C4D/empty-11111111.jsonl", "\n--- [truncated older trace entries] ---\n");
    open();
    QTest::mouseClick(paneRows()[0], Qt::LeftButton);
    EXPECT_TRUE(find("trace-dashboard-empty-state")->isVisible());
    EXPECT_EQ(find<QLabel>("trace-dashboard-span-count")->text(), "0 spans");
}

TEST_F(TraceDashboardViewTest, GoingBackKeepsTheFilter)
{
    writeTwoTabs();
    open();
    QTest::mouseClick(paneRows()[0], Qt::LeftButton);
    auto* field = find<QLineEdit>("trace-dashboard-filter-field");
    QTest::keyClicks(field, "app");
    auto rows = dashboard->findChildren<TraceListRow*>("trace-dashboard-list-row");
    ASSERT_EQ(rows.size(), 1);
    // Near the corner, since a click anywhere in the row opens its trace.
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_NE(detail(), nullptr);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(detail()->findChild<QLabel*>("trace-dashboard-detail-span-count")->text(), "2 spans");
    // 3000 - 1000 is 2000 ms, shown in seconds with two decimals.
    EXPECT_EQ(detail()->findChild<QLabel*>("trace-dashboard-detail-trace-duration")->text(), "2.00s");

    QTest::mouseClick(detail()->findChild<QAbstractButton*>("trace-detail-back-button"), Qt::LeftButton);
    // Besides running queued events, qWait() carries out deferred deletions, so the detail view is
    // gone from the child tree before it is looked up.
    QTest::qWait(0);
    EXPECT_EQ(detail(), nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), "app");
    EXPECT_EQ(listedRoots(), QStringList{"app.launched"});

    // Opening again starts without a selected span.
    rows = dashboard->findChildren<TraceListRow*>("trace-dashboard-list-row");
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_NE(detail(), nullptr);
    EXPECT_FALSE(detail()->selectedSpan());
}

TEST_F(TraceDashboardViewTest, DetailFollowsTheFileAndOtherPanes)
{
    writeTwoTabs();
    open();
    QList<QAbstractButton*> rows = paneRows();
    QTest::mouseClick(rows[0], Qt::LeftButton);
    // Opens the trace through the pane's own method, without a click on its row.
    dashboard->paneDetail()->selectTrace("t1");
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(detail()->summary().spanCount, 2);

    // The pane's file grows: the open trace shows its new span and summary.
    write("Backend-1A2B3C4D/claude-11111111.jsonl", spanLine("terminal.x", "t1", "s4", 2000, 4000, "s1"), true);
    QTRY_COMPARE_WITH_TIMEOUT(detail()->summary().spanCount, 3, zenquil::testing::scaledDeadlineMs(5000));
    EXPECT_EQ(detail()->findChild<QLabel*>("trace-dashboard-detail-span-count")->text(), "3 spans");
    EXPECT_EQ(detail()->summary().durationMs, 3000);

    // Another pane without that trace: a placeholder and no spans, the same trace id.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    ASSERT_NE(detail(), nullptr);
    // The placeholder uses the trace id as its root name and zero for start, duration and count. A
    // zero duration hides its label.
    EXPECT_EQ(detail()->summary(), (TraceSummary{"t1", "t1", 0, 0, 0}));
    EXPECT_EQ(detail()->findChild<QLabel*>("trace-dashboard-detail-span-count")->text(), "0 spans");
    EXPECT_TRUE(detail()->findChild<QLabel*>("trace-dashboard-detail-trace-duration")->isHidden());

    // Back to the first pane: the real summary again.
    QTest::mouseClick(rows[0], Qt::LeftButton);
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(detail()->summary().rootName, "app.launched");
    EXPECT_EQ(detail()->summary().spanCount, 3);
}

TEST_F(TraceDashboardViewTest, APaneFileOverTheCapShowsTheNewestEndWithANote)
{
    QByteArray big;
    // Adds spans with distinct ids until the file is past the cap, then one more trace at the very
    // end, inside the part that is read.
    for (int i = 0; big.size() <= TraceFileReader::kMaxReadBytes; ++i)
        big += spanLine("old.span", "t-old", "s" + QByteArray::number(i), 0, 1);
    big += spanLine("newest.span", "t-new", "s-new", 10, 20);
    write("Backend-1A2B3C4D/claude-11111111.jsonl", big);
    write("Backend-1A2B3C4D/codex-22222222.jsonl", spanLine("pr.graphql.query", "t9", "s9", 100, 200));
    big.clear();
    open();
    QLabel* note = find<QLabel>("trace-dashboard-truncated-note");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());

    QTest::mouseClick(paneRow("claude"), Qt::LeftButton);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "This trace file is large: only its newest 8 MiB are shown.");
    // The old trace may be listed as well, so this asks for the newest one and not for an exact
    // list.
    EXPECT_TRUE(listedRoots().contains("newest.span"));

    // The note label is shared by the panes, so changing to a small file has to hide it again.
    QTest::mouseClick(paneRow("codex"), Qt::LeftButton);
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(listedRoots(), QStringList{"pr.graphql.query"});
}

TEST_F(TraceDashboardViewTest, SelectedTraceOutsideTheFilterShowsThePlaceholder)
{
    writeTwoTabs();
    open();
    QTest::mouseClick(paneRows()[0], Qt::LeftButton);
    TracePaneDetailView* pane = dashboard->paneDetail();
    // Leaves "tab.closed" alone in the list. The summary is looked up among the filtered traces,
    // so t1 gets the placeholder although the file holds it.
    pane->setFilterText("tab");
    pane->selectTrace("t1");
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(detail()->summary(), (TraceSummary{"t1", "t1", 0, 0, 0}));
    // Its spans still come from the whole file.
    EXPECT_EQ(detail()->findChild<TraceWaterfallView*>()->rows().size(), 2);
}

TEST_F(TraceDashboardViewTest, LongPaneNamesShortenInTheMiddle)
{
    // 131 characters, with hyphens of its own: the id suffix must be split off at the last hyphen
    // for the name to come back whole.
    const QString name = "agent-" + QString(120, 'x') + "-tail";
    write("Backend-1A2B3C4D/" + name + "-11111111.jsonl", spanLine("a", "t", "s", 0, 1));
    open();
    ASSERT_EQ(paneRows().size(), 1);
    QAbstractButton* row = paneRows()[0];
    EXPECT_EQ(row->height(), 40);
    // The accessible name keeps the full text; the shortening concerns what is displayed.
    EXPECT_EQ(row->accessibleName(), name);
    EXPECT_LE(row->width(), 220);
}

} // namespace
} // namespace zenquil
