/*
 * Reads served snapshot documents back through the record decoder. One test takes what the builder
 * serves to callers of each scope and expects equal bytes or equal records after the round trip.
 * The others damage a served document in one place and check whether decoding still succeeds,
 * which separates required keys from optional ones and shows that a list is decoded whole or not
 * at all.
 */
#include "SnapshotFixture.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zenquil::snapshots {
namespace {

class AgentControlSnapshotDecodingTest : public SnapshotFixture {
protected:
    template <class T>
    static std::optional<T> decode(const QByteArray& text, DecodeError* error = nullptr)
    {
        // An empty optional means the document was refused; the reason goes to error when the
        // caller passes one.
        return decodeRecordDocument<T>(text, error);
    }

    template <class T>
    static std::optional<QList<T>> decodeList(const QByteArray& text)
    {
        // A list has no fromJson of its own to call, so the record type's listFromJson is handed
        // over as the reading function.
        return decodeRecordDocument<QList<T>>(text, nullptr, [](JsonDecoder& d) { return T::listFromJson(d); });
    }

    // One caller for each scope. The tab caller looks at Backend and the pane caller at Frontend,
    // so the narrower documents cover different panes.
    QList<AgentControlSource> callers() const
    {
        return {globalCaller(), caller(AgentControlScope::Tab, backendID, cursorID),
                caller(AgentControlScope::Pane, frontendID, claudeMainID)};
    }
};

// What is served reads back as records that serve the same bytes, for every kind of caller:
// the fixture covers status data, layouts, absent optionals and every tool. (Members that are
// never served, such as a pane's pull request inside its status data, cannot come back.)
TEST_F(AgentControlSnapshotDecodingTest, EveryServedDocumentReadsBackAsTheSameRecords)
{
    for (const AgentControlSource& source : callers()) {
        // Names the scope in a failure message, since the same checks run for three callers.
        SCOPED_TRACE(agentControlScopeRawValue(source.scope).toStdString());
        const AgentControlWorkspaceSnapshot workspace = builder.workspaceSnapshot(source);
        DecodeError error;
        const auto decodedWorkspace = decode<AgentControlWorkspaceSnapshot>(workspace.toJson(), &error);
        ASSERT_TRUE(decodedWorkspace) << error.message().toStdString();
        // The served bytes are compared here, while the lists below are compared as records.
        EXPECT_EQ(decodedWorkspace->toJson(), workspace.toJson());

        const AgentControlStatusLineSnapshot statusLine = builder.statusLineSnapshot(source);
        const auto decodedStatusLine = decode<AgentControlStatusLineSnapshot>(statusLine.toJson(), &error);
        ASSERT_TRUE(decodedStatusLine) << error.message().toStdString();
        EXPECT_EQ(decodedStatusLine->toJson(), statusLine.toJson());

        const QList<AgentControlProfileSnapshot> profiles = builder.profileSnapshots(source);
        // An empty optional never equals a list, so a failed decode fails this comparison without
        // a separate check.
        EXPECT_EQ(decodeList<AgentControlProfileSnapshot>(AgentControlProfileSnapshot::toJson(profiles)), profiles);

        const QList<AgentControlNotificationSnapshot> notifications = builder.notificationSnapshots(source);
        EXPECT_EQ(decodeList<AgentControlNotificationSnapshot>(AgentControlNotificationSnapshot::toJson(notifications)),
                  notifications);
    }
    // The harness list takes no caller, so one round trip outside the loop is enough.
    const QList<AgentControlHarnessSnapshot> harnesses = builder.harnessSnapshots();
    EXPECT_EQ(decodeList<AgentControlHarnessSnapshot>(AgentControlHarnessSnapshot::toJson(harnesses)), harnesses);
}

// Edits one member of the served global workspace document, found by a path of keys and
// indexes, and says whether the result still decodes.
TEST_F(AgentControlSnapshotDecodingTest, RequiredKeysMustBeThereAndOptionalOnesMayNot)
{
    const QByteArray served = builder.workspaceSnapshot(globalCaller()).toJson();
    const QJsonObject document = QJsonDocument::fromJson(served).object();
    // Text that does not parse gives an empty object, and the edits below would then have nothing
    // to work on.
    ASSERT_FALSE(document.isEmpty());

    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        bool decodes;
    };
    // Qt's JSON containers are values, so toArray() and toObject() hand out copies. The edited
    // pane must be stored back level by level, into panes, tab, tabs and root; without one of
    // these steps the document would stay as it was.
    auto firstPane = [](QJsonObject& root, const std::function<void(QJsonObject&)>& edit) {
        QJsonArray tabs = root.value("tabs").toArray();
        QJsonObject tab = tabs.at(0).toObject();
        QJsonArray panes = tab.value("panes").toArray();
        QJsonObject pane = panes.at(0).toObject();
        edit(pane);
        panes[0] = pane;
        tab["panes"] = panes;
        tabs[0] = tab;
        root["tabs"] = tabs;
    };
    // An optional key may be missing or null, but a value of the wrong type is refused even there:
    // a pane without statusData decodes, one with statusData 3 does not. Unknown keys are passed
    // over, while an unknown tool name is an error.
    const Case cases[] = {
        {"unchanged", [](QJsonObject&) {}, true},
        {"no active tab", [](QJsonObject& o) { o.remove("activeTabID"); }, true},
        {"null active tab", [](QJsonObject& o) { o["activeTabID"] = QJsonValue::Null; }, true},
        {"no tabs", [](QJsonObject& o) { o.remove("tabs"); }, false},
        {"active tab not a UUID", [](QJsonObject& o) { o["activeTabID"] = "frontend"; }, false},
        {"pane without id", [&](QJsonObject& o) { firstPane(o, [](QJsonObject& p) { p.remove("id"); }); }, false},
        {"pane of an unknown tool", [&](QJsonObject& o) { firstPane(o, [](QJsonObject& p) { p["harness"] = "emacs"; }); }, false},
        {"pane without status data",
         [&](QJsonObject& o) { firstPane(o, [](QJsonObject& p) { p.remove("statusData"); }); }, true},
        {"pane with status data of the wrong type",
         [&](QJsonObject& o) { firstPane(o, [](QJsonObject& p) { p["statusData"] = 3; }); }, false},
        {"extra arguments not strings",
         [&](QJsonObject& o) { firstPane(o, [](QJsonObject& p) { p["extraArgs"] = QJsonArray{1, 2}; }); }, false},
        {"unknown extra key", [](QJsonObject& o) { o["later"] = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so the damage of one never reaches the next.
        QJsonObject edited = document;
        c.edit(edited);
        // QJsonObject keeps its keys sorted and toJson() indents by default, so even the unchanged
        // case shows that decoding depends on neither key order nor spacing.
        const auto decoded = decode<AgentControlWorkspaceSnapshot>(QJsonDocument(edited).toJson());
        EXPECT_EQ(decoded.has_value(), c.decodes);
    }
}

TEST_F(AgentControlSnapshotDecodingTest, AListWithOneBadRecordDecodesAsNothing)
{
    const QList<AgentControlNotificationSnapshot> notifications = builder.notificationSnapshots(globalCaller());
    // The edit below needs a record at index 1.
    ASSERT_GE(notifications.size(), 2);
    QJsonArray array = QJsonDocument::fromJson(AgentControlNotificationSnapshot::toJson(notifications)).array();
    QJsonObject second = array.at(1).toObject();
    // The first record stays valid, so a decoder that kept the good part would return a list of
    // one and fail the test.
    second["kind"] = "telegram";
    array[1] = second;
    EXPECT_FALSE(decodeList<AgentControlNotificationSnapshot>(QJsonDocument(array).toJson()));
    // A single object in place of the array is refused as well.
    EXPECT_FALSE(decodeList<AgentControlNotificationSnapshot>(R"({"id":"x"})"));
}

} // namespace
} // namespace zenquil::snapshots
