/*
 * Exercises the tools that change profiles, harnesses, CLI options and status lines, by passing a
 * tool name and raw JSON to the fixture's call helper. An outcome holds either a result object or
 * an error with a kind and message. The tests then compare the settings object, the recorded
 * writes and the trace spans with what the outcome claims. The fixture's writer can be told to
 * fail, which shows that settings stay unchanged when they cannot be stored. Since the settings
 * persist across the rows of a table, row order can matter.
 */
#include "RouterFixture.h"

#include <QJsonArray>

namespace zenquil::routertest {
namespace {

using Kind = MCPError::Kind;

class AgentControlSettingsToolsTest : public RouterFixture {
protected:
    // Gives the bare id without JSON quotes, so callers add the quotes themselves when they splice
    // it into arguments.
    QByteArray id(const Profile& profile) const { return Uuid::format(profile.id).toUtf8(); }
};

TEST_F(AgentControlSettingsToolsTest, ArgumentsDecodeStrictlyAndIgnoreUnknownKeys)
{
    // Rows that decode go on to run the whole tool and must succeed, so the profile they name has
    // to exist.
    const Profile profile = addProfile(QStringLiteral("P"));
    struct Case {
        const char* tool;
        QByteArray arguments;
        bool decodes;
    };
    // Types are not converted: 1 is no boolean, "0" and 0.5 are no index, and a number is no
    // option value. Key and harness names are case sensitive. Null is refused for a required field
    // such as harness, yet in profiles_update it counts as not given. An option patch without
    // "enabled" fails, while an empty configuration object is complete enough to decode.
    const Case cases[] = {
        {"harnesses_set_enabled", R"({"harness":"codex","enabled":false,"force":true})", true},
        {"harnesses_set_enabled", R"({"harness":"codex","enabled":1})", false},
        {"harnesses_set_enabled", R"({"harness":"Claude","enabled":true})", false},
        {"harnesses_set_enabled", R"({"Harness":"codex","enabled":true})", false},
        {"harnesses_set_enabled", R"({"harness":null,"enabled":true})", false},
        {"profiles_reorder", "{\"profileID\":\"" + id(profile) + "\",\"destinationIndex\":\"0\"}", false},
        {"profiles_reorder", "{\"profileID\":\"" + id(profile) + "\",\"destinationIndex\":0.5}", false},
        {"profiles_reorder", "{\"profileID\":\"" + id(profile) + "\",\"destinationIndex\":0}", true},
        {"profiles_update", "{\"profileID\":\"" + id(profile) + "\",\"name\":null,\"harness\":null}", true},
        {"profiles_update", "{\"profileID\":\"" + id(profile) + "\",\"cliOptions\":[{\"id\":\"--x\"}]}", false},
        {"profiles_update", "{\"profileID\":\"" + id(profile) + "\",\"environment\":[{\"id\":\"X\",\"enabled\":true,\"value\":3}]}", false},
        {"harnesses_configure_cli_option", R"({"harness":"claude","optionID":"--model","presetValues":["a",2]})", false},
        {"status_lines_update_global", R"({"configuration":[]})", false},
        {"status_lines_update_global", R"({"configuration":{}})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.toStdString());
        const CallOutcome outcome = call(QString::fromLatin1(c.tool), c.arguments);
        if (c.decodes) {
            EXPECT_TRUE(outcome.result) << outcome.message().toStdString();
        } else {
            ASSERT_TRUE(outcome.error);
            // Arguments that cannot be decoded are reported as an internal error, not as invalid
            // parameters. Invalid parameters is the kind for patches that decode but break a rule,
            // as the next test shows.
            EXPECT_EQ(outcome.error->kind, Kind::InternalError);
            // Just the start is compared, because the rest of the message may depend on which
            // field failed.
            EXPECT_TRUE(outcome.message().startsWith("The arguments could not be read")) << outcome.message().toStdString();
        }
    }
}

TEST_F(AgentControlSettingsToolsTest, ProfilesAreBuiltFromDefaultsAndPatchedByTheRules)
{
    // In this raw string the \n reaches the JSON parser as an escape, so the name really ends in a
    // line break. Trimming must turn it into "Review", and the option value into "opus".
    const CallOutcome created = call("profiles_create", R"({"name":"  Review \n","harness":"claude","cliOptions":[
        {"id":"--model","enabled":true,"value":"  opus  ","showOnPaneCreate":true}]})");
    ASSERT_TRUE(created.result) << created.message().toStdString();
    ASSERT_EQ(appSettings.profiles().size(), 1);
    const Profile profile = appSettings.profiles().first();
    EXPECT_EQ(profile.name, QStringLiteral("Review"));
    // A new profile takes the catalog options that are available, plus any option the request
    // names. Counting --model by id keeps the sum right whether or not the catalog marks it
    // available, and the "or" keeps it from being counted twice.
    qsizetype shown = 0;
    for (const CLIOptionConfig& option : appSettings.cliOptions(Harness::Claude))
        shown += option.isAvailable || option.id == QLatin1String("--model") ? 1 : 0;
    EXPECT_EQ(profile.cliOptions.size(), shown);
    const auto model = std::find_if(profile.cliOptions.begin(), profile.cliOptions.end(),
                                    [](const ProfileCLIOption& o) { return o.id == QLatin1String("--model"); });
    ASSERT_NE(model, profile.cliOptions.end());
    EXPECT_EQ(model->value, QStringLiteral("opus"));
    EXPECT_TRUE(model->showOnPaneCreate);
    EXPECT_EQ(created.result->value("profileID").toString(), Uuid::format(profile.id));
    EXPECT_EQ(created.result->value("profileOrder").toArray().size(), 1);
    EXPECT_EQ(lastSpan().value("target.profile.id"), Uuid::format(profile.id));

    struct Failure {
        QByteArray patches;
        Kind kind;
        QString message;
    };
    // Each fragment is well formed but breaks one rule, so decoding succeeds and the error comes
    // from checking the patch against the catalog. That is why the kind is InvalidParams here.
    const Failure failures[] = {
        {R"("cliOptions":[{"id":"--model","enabled":true},{"id":"--model","enabled":false}])", Kind::InvalidParams,
         "CLI option was specified more than once: --model"},
        {R"("cliOptions":[{"id":"--nope","enabled":true}])", Kind::InvalidParams, "Unknown CLI option: --nope"},
        {R"("cliOptions":[{"id":"--model","enabled":true,"values":["a","b"]}])", Kind::InvalidParams,
         "CLI option does not accept multiple values: --model"},
        {R"("environment":[{"id":"NOT_A_VARIABLE","enabled":true}])", Kind::InvalidParams,
         "Unknown environment variable: NOT_A_VARIABLE"},
    };
    const QList<Profile> before = appSettings.profiles();
    // Creating the profile was recorded too, so the list is emptied first. After the loop, an
    // empty list then means that no failed update reached the writer.
    writer->writes.clear();
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.patches.toStdString());
        // Each call also carries a valid new name. If the patch were applied piece by piece, the
        // name would become "Changed" before the bad part was found. The lower-case id shows that
        // lookup does not depend on letter case.
        const CallOutcome outcome = call("profiles_update", "{\"profileID\":\"" + id(profile).toLower() +
                                                                "\",\"name\":\"Changed\"," + f.patches + "}");
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, f.kind);
        EXPECT_EQ(outcome.message(), f.message);
    }
    EXPECT_EQ(appSettings.profiles(), before);
    EXPECT_TRUE(writer->writes.isEmpty());

    // The name is trimmed before the check, so three spaces count as empty.
    const CallOutcome blank = call("profiles_create", R"({"name":"   ","harness":"codex"})");
    EXPECT_EQ(blank.message(), QStringLiteral("Profile name must not be empty"));
    // Malformed id text is treated like an unknown profile and gives the same message, not a
    // decoding error.
    const CallOutcome missing = call("profiles_delete", R"({"profileID":"not-a-uuid"})");
    EXPECT_EQ(missing.message(), QStringLiteral("Profile was not found"));
}

TEST_F(AgentControlSettingsToolsTest, AFailedWriteLeavesEverySettingAsItWas)
{
    const Profile first = addProfile(QStringLiteral("First"));
    const Profile second = addProfile(QStringLiteral("Second"));
    // The snapshots are copies taken before the writer starts failing, and they cover the four
    // settings that the tools below can change.
    const QList<Profile> profiles = appSettings.profiles();
    const StatusLineConfig layout = appSettings.statusLineConfig();
    const QSet<QString> tools = appSettings.activeTools();
    const QList<CLIOptionConfig> catalog = appSettings.cliOptions(Harness::Claude);
    writer->failing = true;

    struct Case {
        const char* tool;
        QByteArray arguments;
        const char* message;
    };
    // The arguments are valid, so the write is the one step that can fail. Each group of tools has
    // its own message. The last row changes availability and presets together, so both must be
    // left as they were.
    const Case cases[] = {
        {"profiles_create", R"({"name":"New","harness":"claude"})", "Profile could not be persisted"},
        {"profiles_update", "{\"profileID\":\"" + id(first) + "\",\"name\":\"Renamed\"}", "Profile could not be persisted"},
        {"profiles_delete", "{\"profileID\":\"" + id(first) + "\"}", "Profile could not be persisted"},
        {"profiles_reorder", "{\"profileID\":\"" + id(first) + "\",\"destinationIndex\":1}",
         "Profile order could not be persisted"},
        {"status_lines_update_global", R"({"configuration":{"rows":[]}})",
         "Global status-line configuration could not be persisted"},
        {"status_lines_update_profile", "{\"profileID\":\"" + id(second) + "\",\"configuration\":{\"rows\":[]}}",
         "Profile status-line configuration could not be persisted"},
        {"status_lines_clear_profile_override", "{\"profileID\":\"" + id(second) + "\"}",
         "Profile status-line configuration could not be persisted"},
        {"harnesses_set_enabled", R"({"harness":"opencode","enabled":false})", "Harness availability could not be persisted"},
        {"harnesses_configure_cli_option", R"({"harness":"claude","optionID":"--model","isAvailable":false,"presetValues":["x"]})",
         "CLI option configuration could not be persisted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const CallOutcome outcome = call(QString::fromLatin1(c.tool), c.arguments);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, Kind::InternalError);
        EXPECT_EQ(outcome.message(), QString::fromLatin1(c.message));
        // Compared inside the loop, so a setting that leaks through is blamed on the tool that
        // changed it and not on a later one.
        EXPECT_EQ(appSettings.profiles(), profiles);
        EXPECT_EQ(appSettings.statusLineConfig(), layout);
        EXPECT_EQ(appSettings.activeTools(), tools);
        EXPECT_EQ(appSettings.cliOptions(Harness::Claude), catalog);
        // A failed write ends its trace span as "rejected", the same as the caller sees it.
        EXPECT_EQ(spanResults().last(), QStringLiteral("rejected"));
    }

    writer->failing = false;
    // This is the call that failed above, now with a working writer. For profiles the index is the
    // final position: with two profiles, 1 makes First the last one. Tabs and panes instead use an
    // insertion index counted before the move.
    const CallOutcome moved = call("profiles_reorder", "{\"profileID\":\"" + id(first) + "\",\"destinationIndex\":1}");
    ASSERT_TRUE(moved.result) << moved.message().toStdString();
    EXPECT_EQ(appSettings.profiles().last().id, first.id);
    // With two profiles the valid positions are 0 and 1, so 2 is refused even though an insertion
    // index of 2 would mean the end.
    const CallOutcome outOfRange = call("profiles_reorder", "{\"profileID\":\"" + id(first) + "\",\"destinationIndex\":2}");
    EXPECT_EQ(outOfRange.message(), QStringLiteral("Profile destination index is out of range"));
}

TEST_F(AgentControlSettingsToolsTest, LayoutsAreCheckedFirstWithTheFirstProblemReported)
{
    const QString field = QStringLiteral("custom:") + Uuid::format(Uuid::create());
    // The harnesses argument is spliced in as it is, so it has to be a JSON array already. The
    // command and symbol are fixed, which leaves id, label and harnesses as the parts a row can
    // get wrong.
    auto customField = [&](const QString& fieldID, const char* label, const char* harnesses) {
        return "{\"id\":\"" + fieldID.toUtf8() + "\",\"label\":\"" + label + "\",\"command\":\"date\","
               "\"supportedHarnesses\":" + harnesses + ",\"sfSymbol\":\"clock\"}";
    };
    struct Case {
        QByteArray configuration;
        QString message;
    };
    // The first row has two problems: both fields share an id, and the first one targets shell,
    // which the last row shows is refused. The expected message is the one about unique ids, so
    // that check comes before the check of harnesses. A label of two spaces counts as missing.
    const Case cases[] = {
        {"{\"rows\":[],\"customFields\":[" + customField(field, "A", R"(["shell"])") + "," +
             customField(field, "B", R"(["claude"])") + "]}",
         "Status-line custom field IDs must be unique"},
        {"{\"rows\":[],\"customFields\":[" + customField("custom:nope", "A", R"(["claude"])") + "]}",
         "Status-line custom field ID is invalid: custom:nope"},
        {"{\"rows\":[],\"customFields\":[" + customField(field, "  ", R"(["claude"])") + "]}",
         "Status-line custom field must have a label and command: " + field},
        {"{\"rows\":[],\"customFields\":[" + customField(field, "A", R"(["shell"])") + "]}",
         "Status-line custom field must target one or more supported harnesses: " + field},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration.toStdString());
        // Checked before the profile is looked up.
        const CallOutcome outcome = call("status_lines_update_profile", "{\"profileID\":\"" +
                                                                            Uuid::format(Uuid::create()).toUtf8() +
                                                                            "\",\"configuration\":" + c.configuration + "}");
        // The profile id is freshly made and matches no profile. Getting the layout message
        // instead of "Profile was not found" proves the order of the two checks.
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, Kind::InternalError);
        EXPECT_EQ(outcome.message(), c.message);
    }
    // Checked before the next profile is added, so the list covers nothing but the refused
    // layouts.
    EXPECT_TRUE(writer->writes.isEmpty());

    const Profile profile = addProfile(QStringLiteral("P"));
    // A layout with no rows is still an override: the profile holds a value, although an empty
    // one. Clearing is a different operation that removes the value.
    const CallOutcome stored = call("status_lines_update_profile", "{\"profileID\":\"" + id(profile).toLower() +
                                                                       "\",\"configuration\":{\"rows\":[]}}");
    ASSERT_TRUE(stored.result) << stored.message().toStdString();
    EXPECT_TRUE(appSettings.profiles().first().statusLineConfig.has_value());
    EXPECT_TRUE(stored.result->value("profile").toObject().contains("statusLineConfig"));
    const CallOutcome cleared = call("status_lines_clear_profile_override", "{\"profileID\":\"" + id(profile) + "\"}");
    ASSERT_TRUE(cleared.result);
    EXPECT_FALSE(appSettings.profiles().first().statusLineConfig.has_value());
    // After clearing, the key is left out of the reply, not sent as null, so a reader tells an
    // override by the key's presence.
    EXPECT_FALSE(cleared.result->value("profile").toObject().contains("statusLineConfig"));
}

TEST_F(AgentControlSettingsToolsTest, RowItemsOutsideTheCatalogAreRefusedNotDropped)
{
    const Profile profile = addProfile(QStringLiteral("P"));
    const QString field = QStringLiteral("custom:") + Uuid::format(Uuid::create());
    // A JSON array with one complete custom field, used in the row that declares the field. The
    // row after it places the same id without declaring it.
    const QByteArray fields = "[{\"id\":\"" + field.toUtf8() +
                              "\",\"label\":\"F\",\"command\":\"date\",\"supportedHarnesses\":[\"claude\"],"
                              "\"sfSymbol\":\"clock\"}]";
    // Every row gets a new id, so the cases differ in their items and not in how rows are
    // identified.
    const auto row = [](const QByteArray& items) {
        return "{\"id\":\"" + Uuid::format(Uuid::create()).toUtf8() + "\",\"items\":[" + items + "]}";
    };
    const auto item = [](const QByteArray& itemID) { return "{\"id\":\"" + itemID + "\",\"label\":\"L\"}"; };
    // Items of the flat list carry their own visibility flag, which the items inside rows do not
    // have here.
    const auto legacy = [](const QByteArray& itemID, bool visible) {
        return "{\"id\":\"" + itemID + "\",\"label\":\"L\",\"isVisible\":" + (visible ? "true" : "false") + "}";
    };
    struct Case {
        QByteArray configuration;
        QString refusedID; // empty: accepted
    };
    // The refused id is the first one outside the catalog. In the second case "cost" passes and
    // "gitWorktree" is named. In the flat list a hidden "bogus" is accepted, while a visible one
    // is refused.
    const Case cases[] = {
        {"{\"rows\":[" + row(item("model") + "," + item("bogus")) + "]}", QStringLiteral("bogus")},
        // Retired ids that reading a stored file would drop or replace.
        {"{\"rows\":[" + row(item("cost")) + "," + row(item("gitWorktree")) + "]}", QStringLiteral("gitWorktree")},
        {"{\"rows\":[" + row(item("worktreeBranch")) + "]}", QStringLiteral("worktreeBranch")},
        // The flat list of older versions.
        {"{\"items\":[" + legacy("model", true) + "," + legacy("bogus", true) + "]}", QStringLiteral("bogus")},
        {"{\"items\":[" + legacy("model", true) + "," + legacy("bogus", false) + "]}", QString()},
        // A custom field of the same layout is no stranger; without the field it is.
        {"{\"customFields\":" + fields + ",\"rows\":[" + row(item(field.toUtf8())) + "]}", QString()},
        {"{\"rows\":[" + row(item(field.toUtf8())) + "]}", field},
        {"{\"rows\":[" + row(item("model") + "," + item("cost")) + "]}", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration.toStdString());
        // This tail starts with a comma, so each call must put a member in front of it. The global
        // tool needs no other argument, hence the unused "x", which decoding ignores.
        const QByteArray configuration = ",\"configuration\":" + c.configuration + "}";
        // Both tools run before either outcome is checked, and both must give the same verdict, so
        // the profile tool cannot be laxer than the global one.
        const CallOutcome outcomes[] = {
            call("status_lines_update_global", "{\"x\":0" + configuration),
            call("status_lines_update_profile", "{\"profileID\":\"" + id(profile) + "\"" + configuration),
        };
        for (const CallOutcome& outcome : outcomes) {
            if (c.refusedID.isEmpty()) {
                EXPECT_TRUE(outcome.result) << outcome.message().toStdString();
                continue;
            }
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, Kind::InternalError);
            EXPECT_EQ(outcome.message(), "Status-line item is not in the catalog: " + c.refusedID);
        }
    }
}

TEST_F(AgentControlSettingsToolsTest, HarnessToolsReportTheToolAfterTheChange)
{
    // Starting from a known set with one harness makes the list expected below exact. Claude is
    // enabled second but is reported first, so the reply does not follow the order of enabling.
    appSettings.setActiveTools({QStringLiteral("opencode")});
    const CallOutcome enabled = call("harnesses_set_enabled", R"({"harness":"claude","enabled":true})");
    ASSERT_TRUE(enabled.result);
    EXPECT_EQ(enabled.result->value("activeHarnesses").toArray(), QJsonArray({"claude", "opencode"}));
    EXPECT_TRUE(enabled.result->value("harness").toObject().value("isEnabled").toBool());
    const CallOutcome shell = call("harnesses_set_enabled", R"({"harness":"shell","enabled":true})");
    ASSERT_TRUE(shell.result);
    // Shell can be switched on like a harness, but it has no harness entry to report, so the key
    // is left out while the setting still changes.
    EXPECT_FALSE(shell.result->contains("harness"));
    EXPECT_TRUE(appSettings.activeTools().contains("shell"));

    EXPECT_EQ(call("harnesses_configure_cli_option", R"({"harness":"shell","optionID":"--model"})").message(),
              QStringLiteral("Shell has no CLI option catalog"));
    // Option ids are matched with their letter case, so the upper-case form is unknown.
    EXPECT_EQ(call("harnesses_configure_cli_option", R"({"harness":"claude","optionID":"--MODEL"})").message(),
              QStringLiteral("CLI option was not found"));
    // Dereferencing into an auto variable copies the option, so it keeps the old state when the
    // tool changes the catalog.
    const auto before = *std::find_if(appSettings.cliOptions(Harness::Claude).begin(),
                                      appSettings.cliOptions(Harness::Claude).end(),
                                      [](const CLIOptionConfig& o) { return o.id == QLatin1String("--model"); });
    const CallOutcome configured = call("harnesses_configure_cli_option",
                                        R"({"harness":"claude","optionID":"--model","presetValues":[" a ","","b","a"]})");
    ASSERT_TRUE(configured.result) << configured.message().toStdString();
    EXPECT_FALSE(configured.result->contains("activeHarnesses"));
    const auto after = *std::find_if(appSettings.cliOptions(Harness::Claude).begin(),
                                     appSettings.cliOptions(Harness::Claude).end(),
                                     [](const CLIOptionConfig& o) { return o.id == QLatin1String("--model"); });
    // Presets are trimmed, then empty ones and repeats are dropped with the first order kept: " a
    // ", "", "b", "a" becomes a, b.
    EXPECT_EQ(after.presetValues, QStringList({"a", "b"}));
    // The request did not mention availability, so it must keep its earlier value instead of
    // falling back to a default.
    EXPECT_EQ(after.isAvailable, before.isAvailable);
    EXPECT_EQ(lastSpan().value("option.id"), QStringLiteral("--model"));
    // The writer records the harness name for this change, so the last entry shows that the option
    // catalog of claude was stored.
    EXPECT_EQ(writer->writes.last(), QStringLiteral("claude"));
}

} // namespace
} // namespace zenquil::routertest
