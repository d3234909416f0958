/*
 * Checks the trace list, its rows and the detail view's toolbar as free-standing widgets, fed with
 * hand-made summaries instead of files. Label texts are read by object name, those that could
 * depend on the language under both an English and a German locale. Clicks inside a row come out
 * as the list's traceSelected signal, which carries the trace id.
 */
#include "Views/Dashboards/TraceDetailView.h"
#include "Views/Dashboards/TraceListRow.h"
#include "Views/Dashboards/TraceListView.h"

#include "Views/Dashboards/DashboardTestSupport.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using namespace zenquil::testing;

// A missing label gives a text that matches no expectation, so the test fails with a readable
// message instead of dereferencing null.
QString text(const QWidget& root, const char* objectName)
{
    const auto* label = root.findChild<QLabel*>(QString::fromLatin1(objectName));
    return label ? label->text() : QStringLiteral("<missing>");
}

class TraceListViewTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    ScopedTestHome home;
};

// Durations and counts read the same in every locale; the time of day follows it.
TEST_P(TraceListViewTest, LabelsOfListAndDetail)
{
    const LocaleCase& c = GetParam();
    // The locale is in place before the widgets are built. With German number formatting 1234 ms
    // would read "1,23s", which the cases below rule out.
    ScopedLocale locale(c.cName, QLocale(c.language, c.territory));
    ASSERT_TRUE(locale.ok());

    struct Case {
        qint64 ms;
        const char* list;
        const char* detail; // nullptr: the toolbar shows no duration
    };
    // 999 is the last value shown in milliseconds; from 1000 on it is seconds with two decimals,
    // and 61000 does not turn into minutes. The toolbar shows positive durations alone, while the
    // list has a dash for 0 and prints -5 as it is.
    const Case cases[] = {
        {0, "\u2014", nullptr}, {1, "1ms", "1ms"},         {42, "42ms", "42ms"},        {999, "999ms", "999ms"},
        {1000, "1.00s", "1.00s"}, {1234, "1.23s", "1.23s"}, {61000, "61.00s", "61.00s"}, {-5, "-5ms", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ms);
        // The start is built from a local time of day, so the expected time does not depend on the
        // machine's time zone.
        TraceListRow row(TraceSummary{"t", "root", localMs(15, 4, 5), k.ms, 2}, 0);
        EXPECT_EQ(text(row, "trace-dashboard-list-row-duration"), QString::fromUtf8(k.list));
        EXPECT_EQ(text(row, "trace-dashboard-list-row-spans"), "2");

        TraceDetailView detail(TraceSummary{"t", "root", 0, k.ms, 2}, {});
        const auto* duration = detail.findChild<QLabel*>("trace-dashboard-detail-trace-duration");
        ASSERT_NE(duration, nullptr);
        if (k.detail) {
            EXPECT_FALSE(duration->isHidden());
            EXPECT_EQ(duration->text(), QString::fromUtf8(k.detail));
        } else {
            EXPECT_TRUE(duration->isHidden());
        }
        EXPECT_EQ(text(detail, "trace-dashboard-detail-span-count"), "2 spans");
    }

    TraceListRow row(TraceSummary{"t", "root", localMs(15, 4, 5), 1, 1}, 0);
    const QString time = text(row, "trace-dashboard-list-row-time");
    if (c.language == QLocale::German) {
        EXPECT_EQ(time, "15:04:05");
    } else {
        // The locale data may separate the day period with a narrow no-break space.
        QString normalised = time;
        normalised.replace(QChar(0x202F), u' ');
        EXPECT_EQ(normalised, "3:04:05 PM");
    }
}

// The generator names the runs after their language; googletest accepts just letters, digits and
// underscores here.
INSTANTIATE_TEST_SUITE_P(Locales, TraceListViewTest, ::testing::Values(kEnglish, kGerman),
                         [](const auto& info) { return std::string(info.param.language == QLocale::German ? "German" : "English"); });

TEST(TraceListView, SpanCountEmptyStateAndStripes)
{
    ScopedTestHome home;
    TraceListView list;
    list.resize(700, 400);
    list.show();
    // The singular is for exactly 1, and 12345 has no group separator.
    for (const auto& [count, expected] : {std::pair{0, "0 spans"}, {1, "1 span"}, {2, "2 spans"}, {12345, "12345 spans"}}) {
        list.setTotalSpanCount(count);
        EXPECT_EQ(text(list, "trace-dashboard-span-count"), expected);
    }

    // No summaries: the empty state under a toolbar that stays.
    list.setFilterText("zzz");
    list.setSummaries({});
    auto* empty = list.findChild<QWidget*>("trace-dashboard-empty-state");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(list.findChild<QWidget*>("trace-dashboard-list")->isVisible());
    EXPECT_TRUE(list.findChild<QLineEdit*>("trace-dashboard-filter-field")->isVisible());
    EXPECT_TRUE(empty->findChildren<QLabel*>().size() >= 2);
    bool found = false;
    // The message is searched for by its text among the labels of the empty state.
    for (const QLabel* l : empty->findChildren<QLabel*>())
        found = found || l->text() == "No spans in this pane's file.";
    EXPECT_TRUE(found);
    EXPECT_EQ(list.findChild<QLineEdit*>("trace-dashboard-filter-field")->placeholderText(),
              QString::fromUtf8("Filter traces\u2026"));

    // The filter still reads "zzz", which none of these names contain, yet three rows appear: the
    // list shows what it is given, and filtering is up to its caller.
    list.setSummaries({{"a", "first", 0, 1, 1}, {"b", "second", 0, 1, 1}, {"c", "third", 0, 1, 1}});
    EXPECT_FALSE(empty->isVisible());
    const QList<TraceListRow*> rows = list.findChildren<TraceListRow*>("trace-dashboard-list-row");
    ASSERT_EQ(rows.size(), 3);
    // Stripes go by position, on rows with an odd index.
    EXPECT_FALSE(rows[0]->isStriped());
    EXPECT_TRUE(rows[1]->isStriped());
    EXPECT_FALSE(rows[2]->isStriped());

    // The stripe is painted; the even row shows what lies behind it.
    const QImage striped = rows[1]->grab().toImage();
    const QImage plain = rows[0]->grab().toImage();
    EXPECT_NE(striped.pixelColor(2, 2), plain.pixelColor(2, 2));
}

TEST(TraceListView, ClickAnywhereInARowOpensItsTrace)
{
    ScopedTestHome home;
    TraceListView list;
    list.resize(700, 400);
    list.show();
    list.setSummaries({{"a", "first", 0, 1, 1}, {"b", "second", 0, 1, 1}});
    // Records each emission with its arguments, in the order of the clicks.
    QSignalSpy selected(&list, &TraceListView::traceSelected);
    QList<TraceListRow*> rows = list.findChildren<TraceListRow*>("trace-dashboard-list-row");
    ASSERT_EQ(rows.size(), 2);
    // Lets the layout settle, because the click positions below are computed from the rows' real
    // sizes.
    QTest::qWait(0);
    // On the left margin, in the empty part of the name cell, and on the time cell.
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(3, rows[1]->height() / 2));
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(rows[0]->width() / 3, rows[0]->height() / 2));
    auto* time = rows[0]->findChild<QLabel*>("trace-dashboard-list-row-time");
    // Sent to the label itself, so the label has to let the click through to its row.
    QTest::mouseClick(time, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(selected.size(), 3);
    EXPECT_EQ(selected[0][0].toString(), "b");
    EXPECT_EQ(selected[1][0].toString(), "a");
    EXPECT_EQ(selected[2][0].toString(), "a");
}

TEST(TraceListView, LongRootNamesShortenOnOneLine)
{
    ScopedTestHome home;
    const QString name = "terminal." + QString(200, 'x') + ".end";
    TraceListRow row(TraceSummary{"t", name, 0, 1, 1}, 0);
    // The height is the row's own hint, and the width is far too small for the 213 characters of
    // the name.
    row.resize(500, row.sizeHint().height());
    row.show();
    auto* cell = row.findChild<QLabel*>("trace-dashboard-list-row-name");
    ASSERT_NE(cell, nullptr);
    // The row cuts the middle and keeps both ends, so the end of a long name can still be read.
    EXPECT_TRUE(cell->text().startsWith("terminal."));
    EXPECT_TRUE(cell->text().endsWith(".end"));
    EXPECT_TRUE(cell->text().contains(QChar(0x2026)));

    TraceDetailView detail(TraceSummary{"t", name, 0, 1, 1}, {});
    detail.resize(600, 400);
    detail.show();
    auto* root = detail.findChild<QLabel*>("trace-dashboard-detail-root-name");
    ASSERT_NE(root, nullptr);
    // The toolbar cuts at the end instead: the ellipsis comes last and ".end" is lost.
    EXPECT_TRUE(root->text().startsWith("terminal."));
    EXPECT_TRUE(root->text().endsWith(QChar(0x2026)));
}

} // namespace
} // namespace zenquil
