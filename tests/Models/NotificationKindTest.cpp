/*
 * Covers the kinds of notification and the entries built from them. Kinds are checked for raw
 * values that read back, for which of them concern pull requests, and for the mapping from
 * attention sources. PaneNotification is then checked for the text it displays and for how its
 * attention() factory fills an entry from a PaneAttentionEvent. The mapping matters to both
 * halves, since the factory's entry must carry the kind that belongs to the event's source.
 */
#include "Models/NotificationKind.h"
#include "Models/PaneNotification.h"

#include <QSet>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Source = PaneAttentionEvent::Source;

TEST(NotificationKindTest, RawValuesAreUniqueAndReadBackExactly)
{
    QSet<QString> raws;
    for (NotificationKind kind : allNotificationKinds()) {
        const QString raw = notificationKindRawValue(kind);
        EXPECT_FALSE(raws.contains(raw)) << raw.toStdString();
        raws.insert(raw);
        EXPECT_EQ(notificationKindFromRawValue(raw), kind) << raw.toStdString();
    }
    // Counts distinct raw values, so adding a kind means changing this number along with the list
    // of kinds.
    EXPECT_EQ(raws.size(), 7);
    // Spelled out because the raw text differs from the enumerator in letter case: "opencode" here
    // against OpenCode, and "prMerged" below against PRMerged. Checking only that values read back
    // would not notice a changed spelling.
    EXPECT_EQ(notificationKindRawValue(NotificationKind::OpenCodePermissionRequest), "opencodePermissionRequest");
    EXPECT_EQ(notificationKindFromRawValue(u"prMerged"), NotificationKind::PRMerged);
    // Neither another letter case nor an attention source's raw value is a kind.
    for (const char* unknown : {"PrMerged", "prmerged", "bell", "claude_stop", "terminalBell ", ""})
        EXPECT_FALSE(notificationKindFromRawValue(QString::fromUtf8(unknown))) << unknown;
}

TEST(NotificationKindTest, OnlyMergedAndClosedArePullRequestKinds)
{
    for (NotificationKind kind : allNotificationKinds()) {
        const bool expected = kind == NotificationKind::PRMerged || kind == NotificationKind::PRClosed;
        EXPECT_EQ(isPullRequestNotificationKind(kind), expected) << notificationKindRawValue(kind).toStdString();
    }
}

TEST(NotificationKindTest, EverySourceMapsToItsKind)
{
    // Eight sources fall into five kinds. Bells, OSC 777 and both Claude requests for attention
    // share TerminalBell, while the OpenCode permission request has a kind of its own. The source
    // therefore cannot be recovered from the kind.
    const std::vector<std::pair<Source, NotificationKind>> cases = {
        {Source::RawBell, NotificationKind::TerminalBell},
        {Source::Osc777, NotificationKind::TerminalBell},
        {Source::ClaudeNotification, NotificationKind::TerminalBell},
        {Source::ClaudePermissionRequest, NotificationKind::TerminalBell},
        {Source::ClaudeStop, NotificationKind::ClaudeStop},
        {Source::CursorStop, NotificationKind::CursorStop},
        {Source::OpenCodeStop, NotificationKind::OpenCodeStop},
        {Source::OpenCodePermissionRequest, NotificationKind::OpenCodePermissionRequest},
    };
    for (const auto& [source, kind] : cases) {
        EXPECT_EQ(notificationKindForAttentionSource(source), kind) << PaneAttentionEvent::rawValue(source).toStdString();
        // An attention source never becomes a pull-request entry.
        EXPECT_FALSE(isPullRequestNotificationKind(notificationKindForAttentionSource(source)));
    }
}

TEST(PaneNotificationTest, DisplayReasonPrefersThePullRequestNumberThenTheReason)
{
    struct Case {
        const char* name;
        NotificationKind kind;
        std::optional<qint64> prNumber;
        std::optional<QString> reason;
        const char* expected;
    };
    // A number counts only for the two pull request kinds, where it wins over the reason: PRClosed
    // with 7 and "ignored" gives "PR #7 closed". TerminalBell with 42 and "Bell" still gives
    // "Bell". Without a usable number the reason is shown, and without a reason the fixed text
    // "Attention needed".
    const std::vector<Case> cases = {
        {"merged with number", NotificationKind::PRMerged, 42, std::nullopt, "PR #42 merged"},
        {"closed with number", NotificationKind::PRClosed, 7, QStringLiteral("ignored"), "PR #7 closed"},
        {"closed without number or reason", NotificationKind::PRClosed, std::nullopt, std::nullopt, "Attention needed"},
        {"closed without number", NotificationKind::PRClosed, std::nullopt, QStringLiteral("Gone"), "Gone"},
        {"attention with reason", NotificationKind::ClaudeStop, std::nullopt, QStringLiteral("Done"), "Done"},
        {"attention number ignored", NotificationKind::TerminalBell, 42, QStringLiteral("Bell"), "Bell"},
        {"attention without reason", NotificationKind::TerminalBell, std::nullopt, std::nullopt, "Attention needed"},
    };
    for (const Case& c : cases) {
        PaneNotification entry;
        entry.kind = c.kind;
        entry.prNumber = c.prNumber;
        entry.reason = c.reason;
        EXPECT_EQ(entry.displayReason().toStdString(), c.expected) << c.name;
    }
}

TEST(PaneNotificationTest, AttentionEntryCopiesTheEventAndIsFresh)
{
    const QUuid paneID = QUuid::createUuid();
    const QUuid tabID = QUuid::createUuid();
    const PaneAttentionEvent event(Source::ClaudePermissionRequest, QStringLiteral("Permission\n needed  for Bash"));
    // Taken before the entries are made, so that the timestamp can be compared without knowing the
    // exact time. The check below allows equality because both readings may fall on the same clock
    // tick.
    const Date before = Date::now();
    const PaneNotification first = PaneNotification::attention(paneID, "api", tabID, "backend", true, event);
    // Built from identical arguments so that only freshly generated ids can tell the two entries
    // apart.
    const PaneNotification second = PaneNotification::attention(paneID, "api", tabID, "backend", true, event);

    EXPECT_EQ(first.paneID, paneID);
    EXPECT_EQ(first.tabID, tabID);
    EXPECT_EQ(first.paneName, "api");
    EXPECT_EQ(first.tabName, "backend");
    EXPECT_TRUE(first.isPriority);
    EXPECT_EQ(first.kind, NotificationKind::TerminalBell);
    // The line break and double space in the event's text are already gone, because the event
    // normalises its reason when it is constructed.
    EXPECT_EQ(first.reason, QStringLiteral("Permission needed for Bash"));
    EXPECT_FALSE(first.prNumber);
    EXPECT_FALSE(first.prTitle);
    EXPECT_GE(first.timestamp, before);
    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(first.id, second.id);
}

} // namespace
} // namespace zenquil
