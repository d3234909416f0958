/*
 * Checks the widget that shows one pull request, along with the static helpers that pick its
 * failing checks and vet its links. Most tests start from basePR, change a few fields, hand the
 * result to setPullRequest and then search the popover's children by object name, so those names
 * are a contract between widget and tests. A part that does not apply must be missing from the
 * child tree, not merely blank. In the link test, clicks end in a callback given to setUrlOpener,
 * which records the addresses. Since real widgets are built, a QApplication has to exist before
 * these tests run.
 */
#include "Views/StatusLine/PullRequestPopover.h"

#include "Views/Theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Without a details URL the check has no address to open; LinksOpenOnlyValidWebAddresses relies on
// that default for its row without a button.
StatusCheck failing(const QString& name, std::optional<QString> detailsUrl = std::nullopt)
{
    return StatusCheck{name, QStringLiteral("COMPLETED"), QStringLiteral("FAILURE"), std::move(detailsUrl)};
}

// Names run from check-0 to check-(count - 1), so a test can tell from a name which position an
// entry had. A count of 0 gives an empty list.
QList<StatusCheck> failingChecks(int count)
{
    QList<StatusCheck> checks;
    for (int i = 0; i < count; ++i)
        checks << failing(QStringLiteral("check-") + QString::number(i));
    return checks;
}

// Sets just the fields every popover case needs. Draft flag, review decision, mergeability, checks
// and comments keep their defaults, so whatever else appears in a popover comes from the case's
// own change. Number, title and URL are compared literally further down.
PullRequest basePR()
{
    PullRequest pr;
    pr.number = 128;
    pr.title = QStringLiteral("Add the thing");
    pr.state = QStringLiteral("OPEN");
    pr.url = QStringLiteral("https://github.com/acme/tool/pull/128");
    return pr;
}

// Searches all descendants, not just direct children. A missing label gives a null string, which
// QString treats as equal to an empty one, so this suits labels whose expected text is not empty.
QString labelText(const QWidget& w, const char* name)
{
    auto* label = w.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

TEST(PullRequestPopover, VisibleChecksStopAtFive)
{
    const struct {
        int failing;
        int listed;
    } cases[] = {{0, 0}, {1, 1}, {5, 5}, {6, 5}, {8, 5}};
    for (const auto& c : cases) {
        PullRequest pr = basePR();
        QList<StatusCheck> rollup = failingChecks(c.failing);
        // The passing check goes in front so that merely taking the first five entries would fail:
        // with 6 failing checks the rollup holds 7 entries, and check-0 sits at index 1.
        rollup.prepend(StatusCheck{QStringLiteral("passing"), QStringLiteral("COMPLETED"), QStringLiteral("SUCCESS"),
                                   std::nullopt});
        pr.statusCheckRollup = rollup;
        const QList<StatusCheck> visible = PullRequestPopover::visibleChecks(pr);
        // Stops the test on a wrong size, so first() below is not called on an empty list when
        // entries were expected.
        ASSERT_EQ(visible.size(), c.listed) << c.failing;
        if (c.listed > 0) {
            EXPECT_EQ(visible.first().name, QStringLiteral("check-0")) << "in rollup order, failing only";
        }
    }
}

TEST(PullRequestPopover, OnlyWebAddressesWithAHostAreOpenable)
{
    const struct {
        const char* text;
        bool openable;
    } cases[] = {
        {"https://github.com/acme/tool/pull/1", true},
        {"http://ci.example.com/job/7", true},
        {"HTTPS://GitHub.com/acme", true},
        {"", false},
        {"not a url", false},
        {"https://", false},
        {"https:///path-only", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/file", false},
        {"/relative/path", false},
        {"https://exa mple.com/", false},
    };
    for (const auto& c : cases) {
        const auto url = PullRequestPopover::openableUrl(QString::fromLatin1(c.text));
        EXPECT_EQ(url.has_value(), c.openable) << c.text;
    }
}

TEST(PullRequestPopover, ContentsPerPullRequestState)
{
    // An empty optional means the label must not exist at all, which differs from a label with
    // empty text. The checks member counts the rows listed, so it stays at 5 for six or eight
    // failing checks.
    struct Expected {
        std::optional<QString> review;
        bool conflicts;
        int checks;
        std::optional<QString> more;
        std::optional<QString> comments;
        bool openButton;
    };
    // Expected: review line, merge conflicts, listed checks, "and N more" line, comments line,
    // open button.
    const auto with = [](auto change) {
        // Each call changes a fresh pull request and returns it by value, so no case can leak into
        // another.
        PullRequest pr = basePR();
        change(pr);
        return pr;
    };
    const struct {
        const char* name;
        PullRequest pr;
        Expected expected;
        // One divider is always expected, plus one for each section present among review,
        // conflicts, checks and comments. The "everything" case has all four, hence 5; the "and N
        // more" line belongs to the checks section and adds none.
        int dividers;
    } cases[] = {
        {"plain open", basePR(), {std::nullopt, false, 0, std::nullopt, std::nullopt, true}, 1},
        {"draft wins over the review decision", with([](PullRequest& p) {
             // Both fields are set so that the case shows which one wins; the expected line is
             // "draft", not "approved".
             p.isDraft = true;
             p.reviewDecision = QStringLiteral("APPROVED");
         }),
         {QStringLiteral("draft"), false, 0, std::nullopt, std::nullopt, true}, 2},
        {"approved", with([](PullRequest& p) { p.reviewDecision = QStringLiteral("APPROVED"); }),
         {QStringLiteral("approved"), false, 0, std::nullopt, std::nullopt, true}, 2},
        {"changes requested", with([](PullRequest& p) { p.reviewDecision = QStringLiteral("CHANGES_REQUESTED"); }),
         {QStringLiteral("changes requested"), false, 0, std::nullopt, std::nullopt, true}, 2},
        {"conflicts in any case", with([](PullRequest& p) { p.mergeable = QStringLiteral("conflicting"); }),
         {std::nullopt, true, 0, std::nullopt, std::nullopt, true}, 2},
        {"mergeable", with([](PullRequest& p) { p.mergeable = QStringLiteral("MERGEABLE"); }), {std::nullopt, false, 0, std::nullopt, std::nullopt, true}, 1},
        {"five failing checks", with([](PullRequest& p) { p.statusCheckRollup = failingChecks(5); }),
         {std::nullopt, false, 5, std::nullopt, std::nullopt, true}, 2},
        {"six failing checks", with([](PullRequest& p) { p.statusCheckRollup = failingChecks(6); }),
         {std::nullopt, false, 5, QStringLiteral("and 1 more failing checks..."), std::nullopt, true}, 2},
        {"eight failing checks", with([](PullRequest& p) { p.statusCheckRollup = failingChecks(8); }),
         {std::nullopt, false, 5, QStringLiteral("and 3 more failing checks..."), std::nullopt, true}, 2},
        {"no comments", with([](PullRequest& p) { p.unresolvedCommentCount = 0; }), {std::nullopt, false, 0, std::nullopt, std::nullopt, true}, 1},
        {"one comment", with([](PullRequest& p) { p.unresolvedCommentCount = 1; }),
         {std::nullopt, false, 0, std::nullopt, QStringLiteral("1 unresolved comment"), true}, 2},
        {"two comments", with([](PullRequest& p) { p.unresolvedCommentCount = 2; }),
         {std::nullopt, false, 0, std::nullopt, QStringLiteral("2 unresolved comments"), true}, 2},
        {"empty url", with([](PullRequest& p) { p.url.clear(); }), {std::nullopt, false, 0, std::nullopt, std::nullopt, false}, 1},
        {"everything", with([](PullRequest& p) {
             p.reviewDecision = QStringLiteral("REVIEW_REQUIRED");
             p.mergeable = QStringLiteral("CONFLICTING");
             p.statusCheckRollup = failingChecks(2);
             p.unresolvedCommentCount = 4;
         }),
         {QStringLiteral("pending"), true, 2, std::nullopt, QStringLiteral("4 unresolved comments"), true},
         5},
    };
    for (const auto& c : cases) {
        PullRequestPopover popover;
        popover.setPullRequest(c.pr);
        // Qt applies a pending layout when the widget is shown, so the content width is read only
        // after this call.
        popover.show();
        const Expected& e = c.expected;
        EXPECT_EQ(popover.findChild<QWidget*>(QStringLiteral("pr-popover-content"))->width(), 320) << c.name;

        EXPECT_EQ(labelText(popover, "pr-popover-number"), QStringLiteral("#128")) << c.name;
        EXPECT_EQ(labelText(popover, "pr-popover-title"), QStringLiteral("Add the thing")) << c.name;
        EXPECT_EQ(popover.findChildren<QFrame*>(QStringLiteral("pr-popover-divider")).size(), c.dividers) << c.name;

        auto* review = popover.findChild<QLabel*>(QStringLiteral("pr-popover-review"));
        // Turning a missing label into nullopt lets one comparison check both presence and text.
        EXPECT_EQ(review ? std::optional(review->text()) : std::nullopt, e.review) << c.name;
        EXPECT_EQ(popover.findChild<QLabel*>(QStringLiteral("pr-popover-conflicts")) != nullptr, e.conflicts)
            << c.name;
        EXPECT_EQ(popover.findChildren<QWidget*>(QStringLiteral("pr-popover-check")).size(), e.checks) << c.name;
        auto* more = popover.findChild<QLabel*>(QStringLiteral("pr-popover-more-checks"));
        EXPECT_EQ(more ? std::optional(more->text()) : std::nullopt, e.more) << c.name;
        auto* comments = popover.findChild<QLabel*>(QStringLiteral("pr-popover-comments"));
        EXPECT_EQ(comments ? std::optional(comments->text()) : std::nullopt, e.comments) << c.name;
        EXPECT_EQ(popover.findChild<QAbstractButton*>(QStringLiteral("pr-popover-open-button")) != nullptr,
                  e.openButton)
            << c.name;
        // Every text can be selected.
        for (QLabel* label : popover.findChildren<QLabel*>()) {
            // Labels without text have nothing to select and are exempt.
            if (!label->text().isEmpty()) {
                EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << c.name;
            }
        }
    }
}

TEST(PullRequestPopover, HeaderCircleTakesTheStateColour)
{
    // The state outranks mergeability: a closed pull request stays gray even with conflicts, and
    // the same conflicts turn an open one red.
    const struct {
        const char* state;
        std::optional<QString> mergeable;
        QColor color;
    } cases[] = {
        {"MERGED", std::nullopt, Theme::systemPurple()},
        {"CLOSED", QStringLiteral("CONFLICTING"), Theme::systemGray()},
        {"OPEN", QStringLiteral("CONFLICTING"), Theme::systemRed()},
        {"OPEN", std::nullopt, Theme::secondaryLabel()},
    };
    for (const auto& c : cases) {
        PullRequest pr = basePR();
        pr.state = QString::fromLatin1(c.state);
        pr.mergeable = c.mergeable;
        PullRequestPopover popover;
        popover.setPullRequest(pr);
        auto* circle = popover.findChild<QLabel*>(QStringLiteral("pr-popover-circle"));
        ASSERT_NE(circle, nullptr);
        // The colour is read from a dynamic property instead of rendered pixels. If the property
        // were missing, the conversion would give an invalid QColor.
        EXPECT_EQ(circle->property("tint").value<QColor>(), c.color) << c.state;
    }
}

TEST(PullRequestPopover, LinksOpenOnlyValidWebAddresses)
{
    PullRequest pr = basePR();
    pr.statusCheckRollup = QList<StatusCheck>{
        failing(QStringLiteral("lint"), QStringLiteral("https://ci.example.com/lint")),
        failing(QStringLiteral("no-link")),
        failing(QStringLiteral("bad-link"), QStringLiteral("javascript:alert(1)")),
    };
    // Declared before the popover because the callback holds a reference to it; locals are
    // destroyed in reverse order, so the list outlives the popover.
    QList<QUrl> opened;
    PullRequestPopover popover;
    popover.setUrlOpener([&opened](const QUrl& url) { opened << url; });
    popover.setPullRequest(pr);

    // A row without a button is stored with a null pointer, so the map's size still counts rows.
    QMap<QString, QAbstractButton*> openButtons;
    for (QWidget* row : popover.findChildren<QWidget*>(QStringLiteral("pr-popover-check"))) {
        EXPECT_EQ(labelText(*row, "pr-popover-check-name"), row->property("checkName").toString());
        openButtons.insert(row->property("checkName").toString(),
                           row->findChild<QAbstractButton*>(QStringLiteral("pr-popover-check-open")));
    }
    // value() also gives null for an unknown key, so the null checks below mean "row without a
    // button" only once all three rows are known to be there.
    ASSERT_EQ(openButtons.size(), 3);
    EXPECT_EQ(openButtons.value(QStringLiteral("no-link")), nullptr);
    EXPECT_EQ(openButtons.value(QStringLiteral("bad-link")), nullptr);
    QAbstractButton* lint = openButtons.value(QStringLiteral("lint"));
    ASSERT_NE(lint, nullptr);
    // The icon button must keep a clickable area of at least 20 by 20.
    EXPECT_GE(lint->minimumWidth(), 20);
    EXPECT_GE(lint->minimumHeight(), 20);

    // The recorded list is ordered, so the click on the check must come before the one on the pull
    // request's own button.
    QTest::mouseClick(lint, Qt::LeftButton);
    QTest::mouseClick(popover.findChild<QAbstractButton*>(QStringLiteral("pr-popover-open-button")), Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://ci.example.com/lint")),
                                   QUrl(QStringLiteral("https://github.com/acme/tool/pull/128"))}));
}

TEST(PullRequestPopover, NoPullRequestLeavesItEmpty)
{
    PullRequestPopover popover;
    // Filling the popover first makes the second call prove that old content is removed, not just
    // that a new popover starts empty.
    popover.setPullRequest(basePR());
    popover.setPullRequest(std::nullopt);
    // No events are processed before this search, so labels merely scheduled with deleteLater
    // would still be found as children. They have to be deleted or detached within setPullRequest
    // itself.
    EXPECT_TRUE(popover.findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(popover.pullRequest(), std::nullopt);
}

} // namespace
} // namespace zenquil
