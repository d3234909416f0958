/*
 * Pins a catalogue of tool definitions to golden JSON files and to a fixed order of names. Each
 * schema is written out with layout and compared byte for byte with its file, or written over the
 * file in update mode. Other checks compare the compact listing and the JSON values with the same
 * documents by content, and test rules that hold across the tools, such as each required name
 * being a declared property.
 */
#include "AgentControl/Tools/AgentControlMutationToolCatalogue.h"

#include "Support/JsonWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSet>

namespace zenquil {
namespace {

using Catalogue = AgentControlMutationToolCatalogue;

// Golden files sit in golden/ beside this test. ZENQUIL_UPDATE_GOLDEN=1 rewrites them from the code, for
// a change that is meant; review the difference before committing it.
QString goldenPath(const QString& name)
{
    // ZENQUIL_AGENTCONTROL_TEST_DIR must expand to a string literal, since it is joined with the
    // literal after it at compile time.
    return QStringLiteral(ZENQUIL_AGENTCONTROL_TEST_DIR "/Tools/golden/") + name;
}

// Works for a type with a writeJson member that takes a JsonWriter. The golden files are compared
// byte for byte, so the writer's options and the newline at the end are part of their format.
template <class T>
QByteArray pretty(const T& schema)
{
    JsonWriter writer(JsonWriter::Options{false, true, false});
    schema.writeJson(writer);
    return writer.take() + '\n';
}

// ASSERT macros return only from this function, so a missing golden ends this one comparison and
// the calling test goes on with the next schema.
void expectGolden(const QString& name, const QByteArray& actual)
{
    QFile file(goldenPath(name));
    // Only the value 1 turns updating on. An unset variable, or a text that is no number, reads as
    // 0 and leads to the comparison.
    if (qEnvironmentVariableIntValue("ZENQUIL_UPDATE_GOLDEN") == 1) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(actual);
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing golden " << name.toStdString();
    EXPECT_EQ(actual, file.readAll()) << "differs from golden " << name.toStdString();
}

// Gives the static list writer the writeJson member that pretty() needs.
struct ToolList {
    QList<AgentControlToolDefinition> tools;
    void writeJson(JsonWriter& writer) const { AgentControlToolDefinition::writeToolList(writer, tools); }
};

TEST(AgentControlMutationToolCatalogue, ToolListingMatchesGolden)
{
    expectGolden(QStringLiteral("tools-list.json"), pretty(ToolList{Catalogue::tools()}));

    // What travels is the compact form of the same document.
    JsonWriter compact;
    AgentControlToolDefinition::writeToolList(compact, Catalogue::tools());
    QFile golden(goldenPath(QStringLiteral("tools-list.json")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray wire = compact.take();
    // JSON strings carry line breaks in escaped form, so a raw newline here could come only from
    // layout.
    EXPECT_FALSE(wire.contains('\n'));
    // Parsing removes the layout and the order of the keys, so this compares content alone. The
    // order is covered by the byte comparison above.
    EXPECT_EQ(QJsonDocument::fromJson(wire), QJsonDocument::fromJson(golden.readAll()));
}

TEST(AgentControlMutationToolCatalogue, EveryInputSchemaMatchesGolden)
{
    for (const AgentControlToolDefinition& tool : Catalogue::tools()) {
        SCOPED_TRACE(tool.name.toStdString());
        expectGolden(QStringLiteral("input-schema-") + tool.name + QStringLiteral(".json"), pretty(tool.inputSchema));
        // The written text and the JSON value must describe the same schema, so a change to only
        // one of them shows here.
        EXPECT_EQ(QJsonDocument::fromJson(pretty(tool.inputSchema)).object(), tool.inputSchema.value());
    }
    const struct {
        const char* name;
        const AgentControlToolSchema& schema;
    } items[] = {
        {"cli-option-input", Catalogue::cliOptionInputSchema()},
        {"environment-input", Catalogue::environmentInputSchema()},
        {"profile-option-patch", Catalogue::profileOptionPatchSchema()},
        {"profile-environment-patch", Catalogue::profileEnvironmentPatchSchema()},
    };
    for (const auto& item : items)
        expectGolden(QStringLiteral("item-schema-%1.json").arg(QLatin1String(item.name)), pretty(item.schema));
}

TEST(AgentControlMutationToolCatalogue, NineteenToolsInDispatchOrder)
{
    const QList<AgentControlToolDefinition> tools = Catalogue::tools();
    const QStringList expected = {
        "tabs_create",          "tabs_delete",
        "tabs_focus",           "tabs_reorder",
        "panes_create",         "panes_delete",
        "panes_focus",          "panes_restart",
        "panes_reorder",        "profiles_create",
        "profiles_update",      "profiles_delete",
        "profiles_reorder",     "status_lines_update_global",
        "status_lines_update_profile", "status_lines_clear_profile_override",
        "notifications_acknowledge",   "harnesses_set_enabled",
        "harnesses_configure_cli_option",
    };
    EXPECT_EQ(Catalogue::mutationNames(), expected);
    // expected holds 19 names, so with exactly 19 tools the loop can index it without running past
    // its end. That is why this check has to stop the test.
    ASSERT_EQ(tools.size(), 19);
    int globalOnly = 0;
    for (qsizetype i = 0; i < tools.size(); ++i) {
        const AgentControlToolDefinition& tool = tools[i];
        SCOPED_TRACE(tool.name.toStdString());
        EXPECT_EQ(tool.name, expected[i]);
        EXPECT_FALSE(tool.description.isEmpty());
        EXPECT_FALSE(tool.inputSchema.required().isEmpty());
        // A set drops repeats, so its size falls short when a name occurs twice: properties a, b,
        // a would give 2 against 3.
        QSet<QString> names;
        for (const auto& [name, schema] : tool.inputSchema.properties())
            names.insert(name);
        EXPECT_EQ(names.size(), qsizetype(tool.inputSchema.properties().size())) << "a property is named twice";
        for (const QString& name : tool.inputSchema.required())
            EXPECT_TRUE(names.contains(name)) << "required " << name.toStdString() << " is no property";
        // The notice counts only as the exact end of the description, with its leading space. A
        // tool that gains or loses it moves the total away from 12.
        if (tool.description.endsWith(QStringLiteral(" Global scope required.")))
            ++globalOnly;
    }
    EXPECT_EQ(globalOnly, 12);
    EXPECT_EQ(Catalogue::tools(), tools);
}

TEST(AgentControlMutationToolCatalogue, HarnessAndBaseRefEnumerations)
{
    EXPECT_EQ(Catalogue::harnessNames(), (QStringList{"claude", "codex", "cursor", "opencode"}));
    EXPECT_EQ(Catalogue::baseRefValues(), (QStringList{"fresh", "head"}));
}

} // namespace
} // namespace zenquil
