/*
 * Checks how an injection policy and a scope are written as JSON and read back. decode() goes
 * through JsonReader, JsonDecoder and fromJson(), encode() through JsonWriter, and the last test
 * joins the two. Raw strings match exactly; an unusable value falls back to the default of its own
 * key, while a document that is no object is refused as a whole.
 */
#include "Models/AgentControlSettings.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"

#include <QSet>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Policy = AgentControlInjectionPolicy;
using Scope = AgentControlScope;

// An empty result means that fromJson() refused the value. Text that is not JSON at all also fails
// the test, so a typing error in a case cannot pass for an expected refusal.
std::optional<AgentControlSettings> decode(const QByteArray& json)
{
    const std::optional<QJsonValue> parsed = JsonReader::parse(json);
    if (!parsed) {
        ADD_FAILURE() << "test JSON does not parse: " << json.toStdString();
        return std::nullopt;
    }
    JsonDecoder decoder(*parsed);
    std::optional<AgentControlSettings> result = AgentControlSettings::fromJson(decoder);
    // The two ways of reporting failure must agree: a result exists exactly when the decoder holds
    // no error.
    EXPECT_EQ(result.has_value(), decoder.ok()) << json.toStdString();
    return result;
}

QByteArray encode(const AgentControlSettings& settings)
{
    JsonWriter writer;
    settings.writeJson(writer);
    return writer.take();
}

TEST(AgentControlSettingsTest, RawValuesAndCaseOrder)
{
    // Compared as lists, so a changed order fails as well as a missing case.
    EXPECT_EQ(allAgentControlInjectionPolicies(),
              (QList<Policy>{Policy::Always, Policy::Never, Policy::AskOn, Policy::AskOff}));
    EXPECT_EQ(allAgentControlScopes(), (QList<Scope>{Scope::Pane, Scope::Tab, Scope::Global}));
    EXPECT_EQ(agentControlInjectionPolicyRawValue(Policy::AskOn), "ask_on");
    EXPECT_EQ(agentControlInjectionPolicyRawValue(Policy::AskOff), "ask_off");
    EXPECT_EQ(agentControlScopeRawValue(Scope::Global), "global");

    QSet<QString> raws;
    for (Policy p : allAgentControlInjectionPolicies()) {
        raws.insert(agentControlInjectionPolicyRawValue(p));
        EXPECT_EQ(agentControlInjectionPolicyFromRawValue(agentControlInjectionPolicyRawValue(p)), p);
    }
    // Four distinct strings for four policies: two sharing one would leave the set smaller.
    EXPECT_EQ(raws.size(), 4);
    for (Scope s : allAgentControlScopes())
        EXPECT_EQ(agentControlScopeFromRawValue(agentControlScopeRawValue(s)), s);
    // Near misses in letter case, separator and spacing, plus the empty string: nothing is
    // normalised before matching.
    for (const char* unknown : {"askOn", "ASK_ON", "ask-on", " always", ""})
        EXPECT_FALSE(agentControlInjectionPolicyFromRawValue(QString::fromUtf8(unknown))) << unknown;
    EXPECT_FALSE(agentControlScopeFromRawValue(u"Global"));

    EXPECT_FALSE(isAskPolicy(Policy::Always));
    EXPECT_FALSE(isAskPolicy(Policy::Never));
    EXPECT_TRUE(isAskPolicy(Policy::AskOn));
    EXPECT_TRUE(isAskPolicy(Policy::AskOff));
}

TEST(AgentControlSettingsTest, DefaultsAreAskOnAndGlobal)
{
    const AgentControlSettings defaults;
    EXPECT_EQ(defaults.injectionPolicy, Policy::AskOn);
    EXPECT_EQ(defaults.scope, Scope::Global);
}

TEST(AgentControlSettingsTest, EachKeyFallsBackOnItsOwn)
{
    struct Case {
        const char* json;
        Policy policy;
        Scope scope;
    };
    // A wrong type, null and an unknown word are treated alike. For example "sometimes" with "tab"
    // gives AskOn, the default, and still Tab; an unknown key is ignored.
    const std::vector<Case> cases = {
        {R"({})", Policy::AskOn, Scope::Global},
        {R"({"injectionPolicy":"ask_off"})", Policy::AskOff, Scope::Global},
        {R"({"scope":"tab"})", Policy::AskOn, Scope::Tab},
        {R"({"injectionPolicy":"sometimes","scope":"tab"})", Policy::AskOn, Scope::Tab},
        {R"({"injectionPolicy":3,"scope":"pane"})", Policy::AskOn, Scope::Pane},
        {R"({"injectionPolicy":null,"scope":null})", Policy::AskOn, Scope::Global},
        {R"({"injectionPolicy":"never","scope":"Pane"})", Policy::Never, Scope::Global},
        {R"({"injectionPolicy":"always","scope":{"x":1}})", Policy::Always, Scope::Global},
        {R"({"injectionPolicy":["never"],"scope":true})", Policy::AskOn, Scope::Global},
        {R"({"injectionPolicy":"never","scope":"pane","extra":[1,2]})", Policy::Never, Scope::Pane},
    };
    for (const Case& c : cases) {
        const std::optional<AgentControlSettings> s = decode(QByteArray(c.json));
        // Fatal, because the next lines dereference the optional.
        ASSERT_TRUE(s) << c.json;
        EXPECT_EQ(s->injectionPolicy, c.policy) << c.json;
        EXPECT_EQ(s->scope, c.scope) << c.json;
    }
}

TEST(AgentControlSettingsTest, OnlyAnObjectDecodes)
{
    // Bare values such as 3 or null must get through the parser and be refused by the decoding, or
    // decode() reports a failure.
    for (const char* json : {R"([])", R"(["never","pane"])", R"("never")", "3", "null", "true"})
        EXPECT_FALSE(decode(QByteArray(json))) << json;
}

TEST(AgentControlSettingsTest, EncodesBothKeysAndRoundTrips)
{
    // Compared byte for byte, which fixes the key order and the absence of spaces.
    EXPECT_EQ(encode({Policy::Never, Scope::Pane}).toStdString(), R"({"injectionPolicy":"never","scope":"pane"})");
    EXPECT_EQ(encode({}).toStdString(), R"({"injectionPolicy":"ask_on","scope":"global"})");
    // Four policies times three scopes give 12 round trips.
    for (Policy p : allAgentControlInjectionPolicies()) {
        for (Scope s : allAgentControlScopes()) {
            const AgentControlSettings settings{p, s};
            EXPECT_EQ(decode(encode(settings)), settings) << encode(settings).toStdString();
        }
    }
}

} // namespace
} // namespace zenquil
