#pragma once

#include "Support/RawValueEnum.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// Which new panes receive Agent Control.
enum class AgentControlInjectionPolicy {
    Always, // "always": every new pane
    Never,  // "never": no pane
    AskOn,  // "ask_on": a per-pane switch, on unless the pane says otherwise
    AskOff, // "ask_off": a per-pane switch, off unless the pane says otherwise
};

template <>
struct RawValueNames<AgentControlInjectionPolicy> {
    static constexpr RawValueCase<AgentControlInjectionPolicy> cases[] = {
        {AgentControlInjectionPolicy::Always, u"always"},
        {AgentControlInjectionPolicy::Never, u"never"},
        {AgentControlInjectionPolicy::AskOn, u"ask_on"},
        {AgentControlInjectionPolicy::AskOff, u"ask_off"},
    };
};

// How far an agent's credential reaches.
enum class AgentControlScope {
    Pane,   // "pane": its own pane
    Tab,    // "tab": its own tab and that tab's panes
    Global, // "global": every tab and pane
};

template <>
struct RawValueNames<AgentControlScope> {
    static constexpr RawValueCase<AgentControlScope> cases[] = {
        {AgentControlScope::Pane, u"pane"},
        {AgentControlScope::Tab, u"tab"},
        {AgentControlScope::Global, u"global"},
    };
};

inline QString agentControlInjectionPolicyRawValue(AgentControlInjectionPolicy value) { return rawValueOf(value); }
// Exact, case-sensitive match of a raw value; anything else gives nothing.
inline std::optional<AgentControlInjectionPolicy> agentControlInjectionPolicyFromRawValue(QStringView raw) { return fromRawValue<AgentControlInjectionPolicy>(raw); }
// All cases in declaration order (the order pickers list them).
inline const QList<AgentControlInjectionPolicy>& allAgentControlInjectionPolicies() { return allCasesOf<AgentControlInjectionPolicy>(); }
// True for AskOn and AskOff: the pane settings sheet then shows a per-pane switch.
bool isAskPolicy(AgentControlInjectionPolicy policy);

inline QString agentControlScopeRawValue(AgentControlScope value) { return rawValueOf(value); }
inline std::optional<AgentControlScope> agentControlScopeFromRawValue(QStringView raw) { return fromRawValue<AgentControlScope>(raw); }
inline const QList<AgentControlScope>& allAgentControlScopes() { return allCasesOf<AgentControlScope>(); }


// The stored Agent Control settings ("agent-control-settings.json").
struct AgentControlSettings {
    AgentControlInjectionPolicy injectionPolicy = AgentControlInjectionPolicy::AskOn;
    AgentControlScope scope = AgentControlScope::Global;

    bool operator==(const AgentControlSettings&) const = default;

    // {"injectionPolicy": <raw>, "scope": <raw>}, both keys always.
    void writeJson(JsonWriter& writer) const;
    // Lenient: any object decodes, each key falling back to its default on its own when it is
    // missing, null, not a string or no raw value. Only a non-object fails (nullopt).
    static std::optional<AgentControlSettings> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
