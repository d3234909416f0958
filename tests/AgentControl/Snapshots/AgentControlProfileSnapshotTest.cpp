/*
 * Checks the profile and harness records that the snapshot builder makes from the settings and the
 * open panes. Golden files pin the complete documents, and the other tests pin single rules: which
 * profiles a caller gets, how an option is reported when no catalogue knows it, and what a harness
 * catalogue must leave out. Profiles depend on the caller's scope, while the harness list takes no
 * caller at all.
 */
#include "SnapshotFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zenquil::snapshots {
namespace {

class AgentControlProfileSnapshotTest : public SnapshotFixture {
protected:
    // Input that is not an array fails the test here but still returns an empty array, so a
    // caller's loop over it simply does nothing.
    static QJsonArray parsedArray(const QByteArray& json)
    {
        const QJsonDocument document = QJsonDocument::fromJson(json);
        EXPECT_TRUE(document.isArray()) << json.toStdString();
        return document.array();
    }
};

TEST_F(AgentControlProfileSnapshotTest, ProfilesAndHarnessesMatchGolden)
{
    // The records are written one by one into an array opened here, so the golden file covers
    // writeJson; the list form, toJson, is checked in the tests below.
    expectGolden(QStringLiteral("profiles-global.json"), [&](JsonWriter& w) {
        w.beginArray();
        for (const AgentControlProfileSnapshot& profile : builder.profileSnapshots(globalCaller()))
            profile.writeJson(w);
        w.endArray();
    });
    expectGolden(QStringLiteral("harnesses.json"), [&](JsonWriter& w) {
        w.beginArray();
        for (const AgentControlHarnessSnapshot& harness : builder.harnessSnapshots())
            harness.writeJson(w);
        w.endArray();
    });
}

TEST_F(AgentControlProfileSnapshotTest, ProfileListFollowsTheCallersPanes)
{
    struct Case {
        const char* name;
        AgentControlSource source;
        QStringList names;
    };
    // Names are expected in the order of the settings. "Unused" belongs to no pane, so only the
    // global caller gets it. The tab caller's own pane is the shell, yet it gets both profiles,
    // because tab scope counts the panes of the whole tab.
    const Case cases[] = {
        {"global", globalCaller(), {QStringLiteral("Reviewer"), QStringLiteral("Quick Codex"), QStringLiteral("Unused")}},
        {"tab", caller(AgentControlScope::Tab, frontendID, shellID), {QStringLiteral("Reviewer"), QStringLiteral("Quick Codex")}},
        {"pane with a profile", caller(AgentControlScope::Pane, backendID, claudeStoppedID), {QStringLiteral("Reviewer")}},
        {"pane whose profile is gone", caller(AgentControlScope::Pane, backendID, opencodeID), {}},
    };
    for (const Case& c : cases) {
        QStringList names;
        for (const AgentControlProfileSnapshot& profile : builder.profileSnapshots(c.source))
            names << profile.name;
        EXPECT_EQ(names, c.names) << c.name;
    }
    // A caller without profiles must still be served a valid document, an empty array.
    EXPECT_EQ(AgentControlProfileSnapshot::toJson(builder.profileSnapshots(caller(AgentControlScope::Pane, backendID, opencodeID))),
              QByteArray("[]"));
}

TEST_F(AgentControlProfileSnapshotTest, ProfileOptionsAreReportedAsStoredWithoutTheCatalogue)
{
    Profile profile;
    profile.id = Uuid::create();
    profile.name = QStringLiteral("Bare");
    profile.harness = Harness::Cursor;
    // No catalogue holds this flag, so the label has to fall back to the flag itself and the
    // description to a fixed text.
    profile.cliOptions = {{QStringLiteral("--not-in-any-catalogue"), true, std::nullopt, std::nullopt, true}};
    // profileSnapshot is called without a builder object, so its result cannot depend on the
    // settings or panes a builder holds.
    const QJsonObject option =
        QJsonDocument::fromJson(AgentControlSnapshotBuilder::profileSnapshot(profile).toJson())
            .object()[QStringLiteral("cliOptions")].toArray().first().toObject();
    EXPECT_EQ(option[QStringLiteral("label")], QStringLiteral("--not-in-any-catalogue"));
    EXPECT_EQ(option[QStringLiteral("description")], QStringLiteral("Profile CLI option"));
    EXPECT_EQ(option[QStringLiteral("isAvailable")], true);
    EXPECT_EQ(option[QStringLiteral("isEnabled")], true);
    // The two unset optionals must leave their keys out altogether; contains() tells a missing key
    // from a null one.
    EXPECT_FALSE(option.contains(QStringLiteral("value")));
    EXPECT_FALSE(option.contains(QStringLiteral("values")));

    profile.cliOptions.clear();
    // Comparing the complete text pins the key order and shows that empty lists are written as []
    // and not dropped. The id is random, so it is spliced in.
    EXPECT_EQ(AgentControlSnapshotBuilder::profileSnapshot(profile).toJson(),
              QByteArray(R"({"id":")") + Uuid::format(profile.id).toLatin1()
                  + R"(","name":"Bare","harness":"cursor","cliOptions":[],"environment":[]})");
}

TEST_F(AgentControlProfileSnapshotTest, HarnessCatalogueListsTheFourToolsWhateverIsEnabled)
{
    // Only the shell is active here. It is not among the harnesses listed, and the four that are
    // must still appear, each marked as not enabled.
    settings.setActiveTools({harnessRawValue(Harness::Shell)});
    const QList<AgentControlHarnessSnapshot> harnesses = builder.harnessSnapshots();
    ASSERT_EQ(harnesses.size(), 4);
    const QList<Harness> order = {Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode};
    for (qsizetype i = 0; i < harnesses.size(); ++i) {
        EXPECT_EQ(harnesses[i].harness, order[i]);
        EXPECT_FALSE(harnesses[i].isEnabled);
    }

    // The catalogue options never carry a profile's setting.
    for (const QJsonValue& harness : parsedArray(AgentControlHarnessSnapshot::toJson(harnesses))) {
        for (const QJsonValue& option : harness.toObject()[QStringLiteral("cliOptions")].toArray()) {
            // These keys belong to a profile's option. In a catalogue they would suggest a setting
            // that nobody made.
            for (const char* key : {"isEnabled", "value", "values", "showOnPaneCreate"})
                EXPECT_FALSE(option.toObject().contains(QLatin1String(key))) << key;
        }
    }
}

TEST_F(AgentControlProfileSnapshotTest, BuiltInCataloguesKeepTheirFlagsAndHideDefaultValues)
{
    // Fresh settings keep the planted default value away from the fixture's own settings and
    // builder.
    AppSettings defaults;
    QList<EnvVarConfig> claudeVariables = defaults.envVarOptions(Harness::Claude);
    // first() needs a non-empty list, so this has to be an ASSERT.
    ASSERT_FALSE(claudeVariables.isEmpty());
    claudeVariables.first().defaultValue = QStringLiteral("ENV-SECRET-catalogue-default");
    defaults.setEnvVarOptions(Harness::Claude, claudeVariables);
    const QList<AgentControlHarnessSnapshot> harnesses = AgentControlSnapshotBuilder(appState, defaults).harnessSnapshots();

    QStringList appControlled;
    for (const AgentControlHarnessSnapshot& harness : harnesses) {
        // Equal counts show that no built-in option or variable was dropped, the app-controlled
        // ones included.
        EXPECT_EQ(harness.cliOptions.size(), CLIOptionConfig::catalog(harness.harness).size());
        EXPECT_EQ(harness.environment.size(), EnvVarConfig::catalog(harness.harness).size());
        for (const AgentControlEnvironmentCatalogSnapshot& variable : harness.environment) {
            if (variable.isAppControlled)
                appControlled << harnessRawValue(harness.harness) + QLatin1Char(':') + variable.id;
        }
    }
    // Sorting frees the comparison from the order in which the catalogue lists its variables.
    appControlled.sort();
    EXPECT_EQ(appControlled, (QStringList{QStringLiteral("opencode:OPENCODE_CONFIG_CONTENT"),
                                          QStringLiteral("opencode:OPENCODE_DISABLE_PRUNE"),
                                          QStringLiteral("opencode:OPENCODE_EXPERIMENTAL_EVENT_SYSTEM"),
                                          QStringLiteral("opencode:OPENCODE_PERMISSION")}));
    // Indexes 1 and 2 are Codex and Cursor, in the order the previous test pins.
    EXPECT_TRUE(harnesses[1].environment.isEmpty());
    EXPECT_TRUE(harnesses[2].environment.isEmpty());
    // The variable itself stays in the catalogue, as the counts above show; only its default value
    // must not be served.
    EXPECT_FALSE(AgentControlHarnessSnapshot::toJson(harnesses).contains("ENV-SECRET-catalogue-default"));
}

} // namespace
} // namespace zenquil::snapshots
