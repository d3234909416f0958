/*
 * Exercises a Qt dashboard that lists invariant violations read from a JSON Lines log. The tests
 * write a log into a scoped home, build the view over a repository for that folder, then drive it
 * with clicks and key presses and read back the table model, the context panel and the banners. A
 * rewritten log is noticed some time later, so those checks poll with a deadline, while the
 * effects of a click, a keystroke or the reporter's notification are checked at once. Writer
 * failures take another route: the fixture's reporter holds the latest one, and the view copies it
 * into a banner.
 */
#include "Views/Dashboards/InvariantDashboardView.h"

#include "DashboardTestSupport.h"
#include "Platform/AppEvents.h"
#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Platform/Tracing/TraceFileReader.h"
#include "Services/Dashboards/InvariantRepository.h"
#include "Support/Iso8601.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"
#include "Views/Dashboards/InvariantTableModel.h"
#include "Views/Theme.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zenquil;
using zenquil::testing::ScopedTestHome;

namespace {

// Builds a violation under a fresh id, so two calls with equal arguments still give two distinct
// records. The second decides the order in the table, which is newest first. It must lie in 0 to
// 59, because the parsed time is dereferenced directly.
InvariantViolation violation(const QString& invariantID, const QString& integration, const QString& description,
                             int second, const QMap<QString, QString>& context = {},
                             Invariant::Severity severity = Invariant::Severity::Error)
{
    InvariantViolation v;
    v.id = Uuid::create();
    v.invariantID = invariantID;
    v.integration = integration;
    v.severity = severity;
    v.description = description;
    // Padded to two digits, as the ISO form needs: second 7 gives a time ending in 04:07Z.
    v.timestamp = *Iso8601::parseDate(QStringLiteral("2026-01-02T03:04:%1Z").arg(second, 2, 10, QChar(u'0')));
    v.context = context;
    return v;
}

class InvariantDashboardViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Swallows what the app log would send to the journal and to stderr while a test runs.
        AppLog::setJournalSinkForTesting([](const AppLog::JournalRecord&) {});
        AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    }
    void TearDown() override
    {
        // The view goes first and the posted events are delivered next, so that whatever its
        // destruction queued still runs against the silent sinks.
        view.reset();
        QCoreApplication::sendPostedEvents();
        // The journal is reset with an empty function, whereas stderr gets the sink that the
        // shared test support holds.
        AppLog::setJournalSinkForTesting({});
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
    }

    QString folder() const { return home.path("invariants"); }
    QString log() const { return folder() + "/invariants.jsonl"; }
    // Replaces the whole log: the metadata line, then one JSON line per violation in the given
    // order. The assertion leaves just this helper, so after a failed write the calling test goes
    // on with a recorded failure.
    void writeLog(const QList<InvariantViolation>& violations)
    {
        QByteArray text = R"({"_type":"metadata","schemaVersion":1})" "\n";
        for (const InvariantViolation& v : violations)
            text += v.toJson() + '\n';
        ASSERT_TRUE(PrivateFile::write(log(), text));
    }
    // Shown, started, and with the log read.
    void show(int width = 900)
    {
        // The view takes over the repository made here with new. Assigning also destroys the view
        // of an earlier call, which lets a test call show() again at another width.
        view = std::make_unique<InvariantDashboardView>(new InvariantRepository(folder(), reporter));
        view->resize(width, 600);
        view->show();
        // Delivers what showing the view has queued, without waiting for later events. Tests that
        // need the rows still poll for them.
        QCoreApplication::sendPostedEvents();
    }
    // Reads the model the table displays, so rows hidden by the filter are absent and the order is
    // the order on screen.
    QStringList shownIDs() const
    {
        QStringList ids;
        const QAbstractItemModel* model = view->table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            ids.append(model->index(row, InvariantTableModel::IDColumn).data().toString());
        return ids;
    }
    // Sends real key events, so the filter is applied character by character as for a user. The
    // field is cleared first, or the text would be added to the previous filter; an empty text
    // leaves just the clearing.
    void typeFilter(const QString& text)
    {
        auto* field = view->findChild<QLineEdit*>("invariant-dashboard-filter-field");
        ASSERT_NE(field, nullptr);
        field->clear();
        QTest::keyClicks(field, text);
    }
    // Clicks the viewport, which is where an item view takes its mouse events and what
    // visualRect() is relative to. Aiming at the filler column shows that a row can be selected
    // outside its text columns. The row counts under the current filter.
    void clickRow(int row)
    {
        QTableView* table = view->table();
        const QRect cell = table->visualRect(table->model()->index(row, InvariantTableModel::FillerColumn));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Empty for a missing panel, a hidden panel and a panel without lines alike;
    // placeholderShown() tells the last case from a missing selection.
    QStringList contextLines() const
    {
        QStringList lines;
        auto* panel = view->findChild<QScrollArea*>("invariant-dashboard-context");
        if (!panel || panel->isHidden() || !panel->widget())
            return lines;
        for (QLabel* label : panel->widget()->findChildren<QLabel*>("invariant-dashboard-context-line"))
            lines.append(label->text());
        return lines;
    }
    // Uses isHidden(), which reports the label's own state and does not depend on whether its
    // parents are on screen.
    bool placeholderShown() const { return !view->findChild<QLabel*>("invariant-dashboard-empty-detail")->isHidden(); }

    // The order matters: members are destroyed in reverse, so the view goes before the reporter it
    // uses, the reporter before the tracing service it refers to, and the home last.
    ScopedTestHome home;
    TracingService tracing;
    InvariantReporter reporter{tracing};
    std::unique_ptr<InvariantDashboardView> view;
};

TEST_F(InvariantDashboardViewTest, DescriptionWidthFollowsTheTableWidth)
{
    // The expected widths follow the larger of 200 and the table width less 788: 988 gives exactly
    // 200, 1000 gives 212 and 1500 gives 712.
    const struct {
        int table;
        int description;
    } cases[] = {{0, 200}, {900, 200}, {988, 200}, {1000, 212}, {1100, 312}, {1500, 712}};
    for (const auto& c : cases)
        EXPECT_EQ(InvariantDashboardView::descriptionWidth(c.table), c.description) << c.table;

    // One width on either side of the point where the column starts to grow. The literal 312 is
    // 1100 - 788, so it also requires the table to fill the window's width.
    for (int width : {900, 1100}) {
        show(width);
        QHeaderView* header = view->table()->horizontalHeader();
        EXPECT_EQ(header->sectionSize(InvariantTableModel::DescriptionColumn),
                  InvariantDashboardView::descriptionWidth(view->table()->width()));
        EXPECT_EQ(header->sectionSize(InvariantTableModel::DescriptionColumn), width == 900 ? 200 : 312);
        // Time and ID keep their size at both widths.
        EXPECT_EQ(header->sectionSize(InvariantTableModel::TimeColumn), 120);
        EXPECT_EQ(header->sectionSize(InvariantTableModel::IDColumn), 300);
    }
}

TEST_F(InvariantDashboardViewTest, ShowsTheLogNewestFirstInFiveColumnsWithStripes)
{
    // Written oldest first, so the expected order below is the reverse of the file's.
    const InvariantViolation older = violation("app.launch.auxiliary_windows_closed", "App Launch",
                                               "Dashboard windows stay closed unless asked for.", 1);
    const InvariantViolation newer = violation("statusline.lines.source", "Status Line", "Status lines have one source.",
                                               2, {}, Invariant::Severity::Warning);
    const InvariantViolation newest = violation("github.cli.available", "GitHub", "gh is installed.", 3);
    writeLog({older, newer, newest});
    show();
    QTRY_COMPARE_WITH_TIMEOUT(shownIDs(), (QStringList{"github.cli.available", "statusline.lines.source",
                                                       "app.launch.auxiliary_windows_closed"}),
                              zenquil::testing::scaledDeadlineMs(5000));
    const QAbstractItemModel* model = view->table()->model();
    QStringList titles;
    // Stops before the filler column, which leaves it out of the compared titles.
    for (int c = 0; c < InvariantTableModel::FillerColumn; ++c)
        titles.append(model->headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(titles, (QStringList{"Time", "Integration", "Severity", "ID", "Description"}));
    // Row 1 is the status line violation, the one written as a warning.
    EXPECT_EQ(model->index(1, InvariantTableModel::SeverityColumn).data().toString(), "Warning");
    EXPECT_EQ(model->index(0, InvariantTableModel::SeverityColumn).data().toString(), "Error");
    EXPECT_EQ(model->index(1, InvariantTableModel::IntegrationColumn).data().toString(), "Status Line");
    EXPECT_EQ(model->index(1, InvariantTableModel::DescriptionColumn).data().toString(), "Status lines have one source.");
    EXPECT_FALSE(model->index(0, InvariantTableModel::TimeColumn).data().toString().isEmpty());
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model->index(row, 0).data(InvariantTableModel::IdentifierRole).toString(), "invariant-dashboard-row");

    // Asks the model anew at each call, so the same lambda sees the colours before and after the
    // click.
    auto background = [&](int row) { return model->index(row, 0).data(Qt::BackgroundRole).value<QColor>(); };
    EXPECT_EQ(background(0), Theme::sidebar());
    EXPECT_EQ(background(1), Theme::altRow());
    EXPECT_EQ(background(2), Theme::sidebar());
    clickRow(1);
    // QColor equality includes alpha, so the translucency has to match too. Row 1 was striped
    // before the click: the selection colour replaces the stripe.
    QColor selected = Theme::selectedBlue();
    selected.setAlphaF(0.2f);
    EXPECT_EQ(background(1), selected);
    EXPECT_TRUE(model->index(1, 0).data(InvariantTableModel::IsSelectedRole).toBool());
    EXPECT_FALSE(view->findChild<QWidget*>("invariant-dashboard-empty-state")->isVisible());
}

TEST_F(InvariantDashboardViewTest, FilterMatchesIdIntegrationAndDescriptionOnlyAsTyped)
{
    // "Zebra" stands in the context alone, so a hit for it could come from nowhere else.
    const InvariantViolation launch = violation("app.launch.auxiliary_windows_closed", "App Launch",
                                                "Dashboard windows stay closed unless asked for.", 1,
                                                {{"window.title", "Zebra"}});
    const InvariantViolation status = violation("statusline.lines.source", "Status Line", "Lines have one Source.", 2);
    writeLog({launch, status});
    show();
    QTRY_COMPARE_WITH_TIMEOUT(shownIDs().size(), 2, zenquil::testing::scaledDeadlineMs(5000));

    // Upper and lower case are mixed on purpose, since matching ignores case. "LAUNCH " also shows
    // that the fields are matched separately: with integration and description joined by a blank,
    // "App Launch Dashboard" would contain it.
    const struct {
        QString filter;
        QStringList ids;
    } cases[] = {
        {"", {"statusline.lines.source", "app.launch.auxiliary_windows_closed"}},
        {"LAUNCH", {"app.launch.auxiliary_windows_closed"}},
        {"LAUNCH ", {}},                                 // not trimmed
        {"status line", {"statusline.lines.source"}},    // the integration
        {"one source", {"statusline.lines.source"}},     // the description
        {"zebra", {}},                                   // the context is not searched
        {" ", {"statusline.lines.source", "app.launch.auxiliary_windows_closed"}}, // both hold a blank
    };
    for (const auto& c : cases) {
        typeFilter(c.filter);
        EXPECT_EQ(view->filter(), c.filter);
        EXPECT_EQ(shownIDs(), c.ids) << c.filter.toStdString();
        // The empty state must show exactly when no row is left.
        EXPECT_EQ(view->findChild<QWidget*>("invariant-dashboard-empty-state")->isVisible(), c.ids.isEmpty())
            << c.filter.toStdString();
    }
}

TEST_F(InvariantDashboardViewTest, SelectionShowsSortedContextAndSurvivesFilterAndRereads)
{
    // "Zone" is there for the sort order: capitals come before small letters, so it precedes
    // "pane.id" in the expected lines.
    const InvariantViolation withContext = violation("app.launch.auxiliary_windows_closed", "App Launch", "Closed.", 1,
                                                     {{"window.title", "Trace Dashboard"}, {"tab.id", "T1"},
                                                      {"pane.id", "P1"}, {"Zone", "z"}});
    const InvariantViolation empty = violation("statusline.lines.source", "Status Line", "One source.", 2);
    writeLog({withContext, empty});
    show();
    QTRY_COMPARE_WITH_TIMEOUT(shownIDs().size(), 2, zenquil::testing::scaledDeadlineMs(5000));
    EXPECT_TRUE(placeholderShown());
    EXPECT_EQ(view->findChild<QLabel*>("invariant-dashboard-empty-detail")->text(),
              "Select a violation to inspect its context.");

    // Row 1 is the older violation, the one with a context.
    clickRow(1);
    EXPECT_EQ(view->selectedID(), withContext.id);
    EXPECT_FALSE(placeholderShown());
    EXPECT_EQ(contextLines(), (QStringList{"Zone=z", "pane.id=P1", "tab.id=T1", "window.title=Trace Dashboard"}));

    // Hidden by the filter, its context stays on show.
    typeFilter("status");
    EXPECT_EQ(shownIDs(), QStringList{"statusline.lines.source"});
    EXPECT_EQ(contextLines().size(), 4);

    // Gone from the log: the placeholder, with the id kept; back in the log: selected again.
    writeLog({empty});
    QTRY_VERIFY_WITH_TIMEOUT(placeholderShown(), zenquil::testing::scaledDeadlineMs(5000));
    EXPECT_EQ(view->selectedID(), withContext.id);
    // The same object is written again, so it returns under the id the view has kept. The filter
    // still reads "status" and hides its row, which means the selection comes back without a
    // visible row.
    writeLog({withContext, empty});
    QTRY_VERIFY_WITH_TIMEOUT(!placeholderShown(), zenquil::testing::scaledDeadlineMs(5000));

    // An empty context shows the heading alone.
    typeFilter("");
    // With the filter cleared both rows are back, and row 0 is the newer violation.
    clickRow(0);
    EXPECT_EQ(view->selectedID(), empty.id);
    EXPECT_FALSE(placeholderShown());
    EXPECT_TRUE(contextLines().isEmpty());
}

TEST_F(InvariantDashboardViewTest, BannersShowTheWriterFailureFirstAndTheWaitingText)
{
    // A plain file stands where a folder would be needed, so the reporter cannot create its log
    // beneath it.
    const QString blocker = home.path("blocked");
    ASSERT_TRUE(PrivateFile::write(blocker, "x"));
    reporter.configure(true, blocker + "/invariants");
    reporter.violated(InvariantCatalog::get(InvariantCatalog::Rule::GitHubCliAvailable));
    // The failure is readable as soon as violated() returns, so nothing is polled here.
    const auto failure = reporter.latestWriterError();
    ASSERT_TRUE(failure.has_value());

    // No log yet: both texts at once, the writer's first.
    show();
    auto* writer = view->findChild<QLabel*>("invariant-dashboard-writer-error-banner");
    auto* watcher = view->findChild<QLabel*>("invariant-dashboard-watcher-error-banner");
    QTRY_VERIFY_WITH_TIMEOUT(watcher->isVisible(), zenquil::testing::scaledDeadlineMs(5000));
    EXPECT_TRUE(writer->isVisible());
    EXPECT_EQ(writer->text(), "Invariant log write failed: " + *failure);
    EXPECT_EQ(watcher->text(), "No invariant violation has been logged yet.");
    // Compares positions within the layout, where a smaller y is higher up.
    EXPECT_LT(writer->y(), watcher->y());
    EXPECT_TRUE(view->findChild<QWidget*>("invariant-dashboard-empty-state")->isVisible());

    // The log appears, the reporter is reconfigured, the refresh button copies that.
    reporter.configure(false, folder());
    writeLog({violation("a.b", "A", "B.", 1)});
    QTRY_VERIFY_WITH_TIMEOUT(!watcher->isVisible(), zenquil::testing::scaledDeadlineMs(5000));
    // The refresh has run when mouseClick() returns, so the checks below need no deadline.
    QTest::mouseClick(view->findChild<QToolButton*>("invariant-dashboard-refresh-button"), Qt::LeftButton);
    EXPECT_FALSE(writer->isVisible());
    EXPECT_EQ(shownIDs(), QStringList{"a.b"});
}

TEST_F(InvariantDashboardViewTest, ALogOverTheCapShowsANoteUntilItIsSmallAgain)
{
    // Just over the cap; the one violation at its start falls outside what is read.
    const QByteArray line = violation("z.old", "A", "B.", 1).toJson() + '\n';
    QByteArray text = R"({"_type":"metadata","schemaVersion":1})" "\n" + line;
    // Stops at the first line that takes the text past the cap. The newest line then adds its own
    // length, which moves the start of the part being read further into the file.
    while (text.size() <= TraceFileReader::kMaxReadBytes)
        text += violation("a.filler", "A", "B.", 2).toJson() + '\n';
    text += violation("a.newest", "A", "B.", 3).toJson() + '\n';
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(PrivateFile::write(log(), text));
    // Frees the text, by now larger than the cap, before the view reads its own copy.
    text.clear();
    show();
    auto* note = view->findChild<QLabel*>("invariant-dashboard-truncated-banner");
    ASSERT_NE(note, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), zenquil::testing::scaledDeadlineMs(5000));
    EXPECT_EQ(note->text(), "The invariant log is large: only its newest 8 MiB are shown.");
    // value(0) gives an empty string for an empty list, so a failure here is a mismatch and not an
    // out-of-range access.
    EXPECT_EQ(shownIDs().value(0), "a.newest");
    EXPECT_FALSE(shownIDs().contains("z.old"));

    // Replaces the large log with two lines, so the next reread is no longer cut and the note has
    // to go.
    writeLog({violation("a.b", "A", "B.", 1)});
    QTRY_VERIFY_WITH_TIMEOUT(!note->isVisible(), zenquil::testing::scaledDeadlineMs(5000));
    EXPECT_EQ(shownIDs(), QStringList{"a.b"});
}

TEST_F(InvariantDashboardViewTest, TheReportersNotificationRereadsAtOnce)
{
    writeLog({violation("first", "A", "B.", 1)});
    show();
    QTRY_COMPARE_WITH_TIMEOUT(shownIDs(), QStringList{"first"}, zenquil::testing::scaledDeadlineMs(5000));

    // Before the watcher has had a turn to see the change.
    writeLog({violation("first", "A", "B.", 1), violation("second", "A", "B.", 2)});
    // No event loop runs between the signal and the check, so this passes only if the reread
    // happens inside the emit.
    emit AppEvents::shared().invariantReporterDidChange();
    EXPECT_EQ(shownIDs(), (QStringList{"second", "first"}));

    // The content owns its repository.
    QPointer<InvariantRepository> repository = view->repository();
    view.reset();
    EXPECT_TRUE(repository.isNull());
}

} // namespace
