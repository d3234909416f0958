/*
 * Checks how tool schemas become JSON. Schemas are built by static factories, nested where needed,
 * written without layout and compared byte for byte with the expected text, so the order of
 * members and the absence of optional ones are tested too. The same schemas are also compared with
 * the JSON value they report. The last test puts an input schema into a whole tool listing.
 */
#include "AgentControl/Tools/AgentControlInputSchema.h"
#include "AgentControl/Tools/AgentControlToolDefinition.h"
#include "AgentControl/Tools/AgentControlToolSchema.h"

#include "Support/JsonWriter.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace zenquil {
namespace {

using Schema = AgentControlToolSchema;

// A default JsonWriter adds no layout, so the expected texts can be written on one line. T needs
// only a writeJson member, which lets plain schemas and input schemas share this helper.
template <class T>
QByteArray compact(const T& schema)
{
    JsonWriter writer;
    schema.writeJson(writer);
    return writer.take();
}

// What is written and the JSON value describe the same schema.
template <class T>
void expectValueMatchesText(const T& schema)
{
    // Parsing forgets the order of members, so this finds differences in names and values only.
    // The order is left to the byte comparisons in the tests.
    EXPECT_EQ(QJsonDocument::fromJson(compact(schema)).object(), schema.value());
}

TEST(AgentControlToolSchema, EachKindWritesOnlyItsMembers)
{
    // Each case gives the whole text, so a member that must be absent counts as much as one that
    // must be there. An integer without a bound writes no maximum, one built with 500 writes it,
    // and an object without required names leaves that member out but keeps its empty properties.
    const struct {
        const char* name;
        Schema schema;
        const char* json;
    } cases[] = {
        {"plain string", Schema::string(QStringLiteral("Tab name")), R"({"type":"string","description":"Tab name"})"},
        {"empty description is kept", Schema::string(QString()), R"({"type":"string","description":""})"},
        {"enum in the given order", Schema::string(QStringLiteral("c"), {QStringLiteral("z"), QStringLiteral("a")}),
         R"({"type":"string","description":"c","enum":["z","a"]})"},
        {"unbounded integer", Schema::integer(QStringLiteral("i")), R"({"type":"integer","description":"i"})"},
        {"bounded integer", Schema::integer(QStringLiteral("i"), 500),
         R"({"type":"integer","description":"i","maximum":500})"},
        {"boolean", Schema::boolean(QStringLiteral("b")), R"({"type":"boolean","description":"b"})"},
        {"array", Schema::array(QStringLiteral("l"), Schema::string(QStringLiteral("e"))),
         R"({"type":"array","description":"l","items":{"type":"string","description":"e"}})"},
        {"object without properties or required", Schema::object(QStringLiteral("o"), {}),
         R"({"type":"object","description":"o","properties":{}})"},
        {"array of objects nests fully",
         Schema::array(QStringLiteral("l"),
                       Schema::object(QStringLiteral("o"),
                                      {{QStringLiteral("b"), Schema::boolean(QStringLiteral("flag"))},
                                       {QStringLiteral("a"), Schema::string(QStringLiteral("id"))}},
                                      {QStringLiteral("a"), QStringLiteral("b")})),
         R"({"type":"array","description":"l","items":{"type":"object","description":"o","properties":{)"
         R"("b":{"type":"boolean","description":"flag"},"a":{"type":"string","description":"id"}},"required":["a","b"]}})"},
    };
    for (const auto& c : cases) {
        // The nested case shows that nothing is sorted: its properties come out as b, a as they
        // were declared, and its required names as a, b as they were listed.
        EXPECT_EQ(compact(c.schema), QByteArray(c.json)) << c.name;
        expectValueMatchesText(c.schema);
    }
}

TEST(AgentControlToolSchema, InputSchemaIsAClosedObjectWithoutDescription)
{
    // With no required names that member is left out, while the empty properties and
    // additionalProperties stay. The false is what makes the object closed: by JSON Schema, a
    // property that is not declared is then refused.
    const AgentControlInputSchema empty = Schema::inputSchema({}, {});
    EXPECT_EQ(compact(empty), QByteArray(R"({"type":"object","properties":{},"additionalProperties":false})"));
    expectValueMatchesText(empty);

    // Required names keep their order and need not name a property.
    const AgentControlInputSchema schema = Schema::inputSchema(
        {{QStringLiteral("name"), Schema::string(QStringLiteral("n"))},
         {QStringLiteral("id"), Schema::string(QStringLiteral("i"))}},
        {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("ghost")});
    // ghost is written although no property has that name. The factory does not compare the two
    // lists, so whoever declares a tool has to keep them in step.
    EXPECT_EQ(compact(schema),
              QByteArray(R"({"type":"object","properties":{"name":{"type":"string","description":"n"},)"
                         R"("id":{"type":"string","description":"i"}},"additionalProperties":false,)"
                         R"("required":["id","name","ghost"]})"));
    expectValueMatchesText(schema);
}

TEST(AgentControlToolSchema, EqualityComparesStructure)
{
    // Each call builds a new schema, so two results are equal only if the comparison goes into the
    // contents, down to the items of the array.
    const auto make = [](const char* item) {
        return Schema::array(QStringLiteral("l"), Schema::string(QString::fromLatin1(item)));
    };
    EXPECT_EQ(make("a"), make("a"));
    EXPECT_FALSE(make("a") == make("b"));
    // Both sides have the description x, so only the kind can tell them apart.
    EXPECT_FALSE(Schema::string(QStringLiteral("x")) == Schema::boolean(QStringLiteral("x")));
}

TEST(AgentControlToolDefinition, WritesNameDescriptionAndInputSchemaOnly)
{
    const AgentControlToolDefinition tool{QStringLiteral("tabs_focus"), QStringLiteral("Activate a visible tab."),
                                          Schema::inputSchema({}, {QStringLiteral("tabID")})};
    JsonWriter writer;
    // The list writer adds the outer object with its tools member itself, so a caller passes
    // nothing but the definitions.
    AgentControlToolDefinition::writeToolList(writer, {tool});
    EXPECT_EQ(writer.take(),
              QByteArray(R"({"tools":[{"name":"tabs_focus","description":"Activate a visible tab.",)"
                         R"("inputSchema":{"type":"object","properties":{},"additionalProperties":false,)"
                         R"("required":["tabID"]}}]})"));
}

} // namespace
} // namespace zenquil
