#pragma once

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

// How far an agent's credential reaches.
enum class AgentControlScope {
    Pane,   // "pane": its own pane
    Tab,    // "tab": its own tab and that tab's panes
    Global, // "global": every tab and pane
};

QString agentControlInjectionPolicyRawValue(AgentControlInjectionPolicy policy);
// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<AgentControlInjectionPolicy> agentControlInjectionPolicyFromRawValue(QStringView raw);
// All cases in declaration order (the order pickers list them).
const QList<AgentControlInjectionPolicy>& allAgentControlInjectionPolicies();
// True for AskOn and AskOff: the pane settings sheet then shows a per-pane switch.
bool isAskPolicy(AgentControlInjectionPolicy policy);

QString agentControlScopeRawValue(AgentControlScope scope);
std::optional<AgentControlScope> agentControlScopeFromRawValue(QStringView raw);
const QList<AgentControlScope>& allAgentControlScopes();

inline size_t qHash(AgentControlInjectionPolicy p, size_t seed = 0) noexcept { return ::qHash(int(p), seed); }
inline size_t qHash(AgentControlScope s, size_t seed = 0) noexcept { return ::qHash(int(s), seed); }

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
