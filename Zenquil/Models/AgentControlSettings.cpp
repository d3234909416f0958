/*
 * Turns the Agent Control settings into JSON and back, with each enum written as its raw string.
 * Reading starts from a default-built value and replaces only what it can parse, so a damaged
 * object still gives usable settings.
 */
#include "Models/AgentControlSettings.h"

#include "Support/JsonReader.h"

namespace zenquil {

bool isAskPolicy(AgentControlInjectionPolicy policy)
{
    return policy == AgentControlInjectionPolicy::AskOn || policy == AgentControlInjectionPolicy::AskOff;
}

void AgentControlSettings::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("injectionPolicy", agentControlInjectionPolicyRawValue(injectionPolicy));
    writer.field("scope", agentControlScopeRawValue(scope));
    writer.endObject();
}

std::optional<AgentControlSettings> AgentControlSettings::fromJson(JsonDecoder& decoder)
{
    // An empty object passes this test and decodes to AskOn with Global scope.
    if (!decoder.requireObject())
        return std::nullopt;
    const QJsonObject object = decoder.object();
    const AgentControlSettings defaults;
    AgentControlSettings result;
    // Key by key: one bad value never spoils the other.
    if (const auto raw = JsonReader::asString(object.value(QLatin1String("injectionPolicy"))))
        result.injectionPolicy = agentControlInjectionPolicyFromRawValue(*raw).value_or(defaults.injectionPolicy);
    // Given the policy "sometimes" and the scope "tab", the policy falls back to AskOn and the
    // scope still becomes Tab.
    if (const auto raw = JsonReader::asString(object.value(QLatin1String("scope"))))
        result.scope = agentControlScopeFromRawValue(*raw).value_or(defaults.scope);
    return result;
}

} // namespace zenquil
