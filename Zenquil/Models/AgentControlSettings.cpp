#include "Models/AgentControlSettings.h"

#include "Support/JsonReader.h"

namespace zenquil {

QString agentControlInjectionPolicyRawValue(AgentControlInjectionPolicy policy)
{
    switch (policy) {
    case AgentControlInjectionPolicy::Always: return QStringLiteral("always");
    case AgentControlInjectionPolicy::Never: return QStringLiteral("never");
    case AgentControlInjectionPolicy::AskOn: return QStringLiteral("ask_on");
    case AgentControlInjectionPolicy::AskOff: return QStringLiteral("ask_off");
    }
    return QStringLiteral("ask_on");
}

std::optional<AgentControlInjectionPolicy> agentControlInjectionPolicyFromRawValue(QStringView raw)
{
    for (AgentControlInjectionPolicy p : allAgentControlInjectionPolicies()) {
        if (raw == agentControlInjectionPolicyRawValue(p))
            return p;
    }
    return std::nullopt;
}

const QList<AgentControlInjectionPolicy>& allAgentControlInjectionPolicies()
{
    static const QList<AgentControlInjectionPolicy> all{
        AgentControlInjectionPolicy::Always, AgentControlInjectionPolicy::Never,
        AgentControlInjectionPolicy::AskOn, AgentControlInjectionPolicy::AskOff};
    return all;
}

bool isAskPolicy(AgentControlInjectionPolicy policy)
{
    return policy == AgentControlInjectionPolicy::AskOn || policy == AgentControlInjectionPolicy::AskOff;
}

QString agentControlScopeRawValue(AgentControlScope scope)
{
    switch (scope) {
    case AgentControlScope::Pane: return QStringLiteral("pane");
    case AgentControlScope::Tab: return QStringLiteral("tab");
    case AgentControlScope::Global: return QStringLiteral("global");
    }
    return QStringLiteral("global");
}

std::optional<AgentControlScope> agentControlScopeFromRawValue(QStringView raw)
{
    for (AgentControlScope s : allAgentControlScopes()) {
        if (raw == agentControlScopeRawValue(s))
            return s;
    }
    return std::nullopt;
}

const QList<AgentControlScope>& allAgentControlScopes()
{
    static const QList<AgentControlScope> all{AgentControlScope::Pane, AgentControlScope::Tab,
                                              AgentControlScope::Global};
    return all;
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
    if (!decoder.requireObject())
        return std::nullopt;
    const QJsonObject object = decoder.object();
    const AgentControlSettings defaults;
    AgentControlSettings result;
    // Key by key: one bad value never spoils the other.
    if (const auto raw = JsonReader::asString(object.value(QLatin1String("injectionPolicy"))))
        result.injectionPolicy = agentControlInjectionPolicyFromRawValue(*raw).value_or(defaults.injectionPolicy);
    if (const auto raw = JsonReader::asString(object.value(QLatin1String("scope"))))
        result.scope = agentControlScopeFromRawValue(*raw).value_or(defaults.scope);
    return result;
}

} // namespace zenquil
