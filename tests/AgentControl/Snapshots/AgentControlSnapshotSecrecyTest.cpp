/*
 * Gathers the documents the snapshot builder can serve and searches their raw text for things that
 * must never appear. The search works on bytes and not on parsed members, so it finds a leak under
 * whatever key it comes out. Both tests go through the same collection, so a new kind of document
 * has to be added there to be covered.
 */
#include "SnapshotFixture.h"

#include <QRegularExpression>

namespace zenquil::snapshots {
namespace {

class AgentControlSnapshotSecrecyTest : public SnapshotFixture {
protected:
    // Every document every builder gives, for callers of every scope.
    QList<QByteArray> everyDocument() const
    {
        QList<QByteArray> documents;
        // The fixture's two tabs with three panes each give 1 + 2 + 6 = 9 callers. At four
        // documents each, plus one harness list and two documents for each of six panes, the
        // result holds 36 + 1 + 12 = 49.
        QList<AgentControlSource> sources = {globalCaller()};
        for (const std::shared_ptr<Tab>& tab : appState.tabs()) {
            // Tab scope still needs some pane id, and taking the first relies on no tab being
            // empty.
            sources << caller(AgentControlScope::Tab, tab->id(), tab->panes().first()->id());
            for (const std::shared_ptr<Pane>& pane : tab->panes())
                sources << caller(AgentControlScope::Pane, tab->id(), pane->id());
        }
        for (const AgentControlSource& source : sources) {
            documents << builder.workspaceSnapshot(source).toJson();
            documents << AgentControlProfileSnapshot::toJson(builder.profileSnapshots(source));
            documents << builder.statusLineSnapshot(source).toJson();
            documents << AgentControlNotificationSnapshot::toJson(builder.notificationSnapshots(source));
        }
        documents << AgentControlHarnessSnapshot::toJson(builder.harnessSnapshots());
        for (const std::shared_ptr<Tab>& tab : appState.tabs()) {
            for (const std::shared_ptr<Pane>& pane : tab->panes()) {
                // These two builders take a pane and no caller, so no scope filter stands before
                // them.
                documents << builder.paneSnapshot(*pane).toJson();
                documents << builder.paneStatusSnapshot(*pane).toJson();
            }
        }
        return documents;
    }
};

TEST_F(AgentControlSnapshotSecrecyTest, NoPlantedSecretReachesAnyDocument)
{
    const QList<QByteArray> documents = everyDocument();
    for (const QByteArray& document : documents) {
        // An empty document would pass the search below without proving anything.
        ASSERT_FALSE(document.isEmpty());
        for (const QString& secret : plantedSecrets())
            EXPECT_FALSE(document.contains(secret.toUtf8())) << secret.toStdString() << " in " << document.toStdString();
    }
}

TEST_F(AgentControlSnapshotSecrecyTest, DocumentsHoldNoNullsAndOnlyUpperCaseIds)
{
    // Every id of the fixture holds hex letters, so a lower-case form would show.
    const QRegularExpression lowerCaseID(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    for (const QByteArray& document : everyDocument()) {
        const QString text = QString::fromUtf8(document);
        // An absent optional must leave out its key. The documents are written without spaces, so
        // a null member would read exactly like this.
        EXPECT_FALSE(text.contains(QStringLiteral(":null"))) << document.toStdString();
        // An id such as A1A1A1A1-0000-4000-8000-000000000003 does not match, because the pattern
        // has no capital letters.
        EXPECT_FALSE(lowerCaseID.match(text).hasMatch()) << document.toStdString();
    }
}

} // namespace
} // namespace zenquil::snapshots
