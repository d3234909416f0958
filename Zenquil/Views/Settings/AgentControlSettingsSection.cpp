/*
 * Builds a settings section of two choice rows, one for the injection policy and one for the
 * scope. The static label and description functions supply the text, and the constructor packs it
 * with the raw values into the options each BoundSettingRow takes. From then on the rows read and
 * store the settings themselves. The section steps in only once, when the scope row reports a
 * finished write and the current scope goes to the updater.
 */
#include "Views/Settings/AgentControlSettingsSection.h"

#include "Models/AppSettings.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Views/Settings/BoundSettingRow.h"

namespace zenquil {

QString AgentControlSettingsSection::policyLabel(AgentControlInjectionPolicy policy)
{
    switch (policy) {
    case AgentControlInjectionPolicy::Always: return tr("Always");
    case AgentControlInjectionPolicy::Never: return tr("Never");
    case AgentControlInjectionPolicy::AskOn: return tr("Ask (on by default)");
    case AgentControlInjectionPolicy::AskOff: return tr("Ask (off by default)");
    }
    // Reached only by a value outside the listed cases. An option with an empty label is shown by
    // its raw value.
    return {};
}

QString AgentControlSettingsSection::policyDescription(AgentControlInjectionPolicy policy)
{
    switch (policy) {
    case AgentControlInjectionPolicy::Always: return tr("Make Zenquil control available in every new or restarted pane.");
    case AgentControlInjectionPolicy::Never: return tr("Keep Zenquil control unavailable in every new or restarted pane.");
    case AgentControlInjectionPolicy::AskOn:
        return tr("Show the control enabled by default when creating or refreshing a pane.");
    case AgentControlInjectionPolicy::AskOff:
        return tr("Show the control disabled by default when creating or refreshing a pane.");
    }
    // An empty description makes the row fall back to its fixed description, which is empty for
    // this section.
    return {};
}

QString AgentControlSettingsSection::scopeLabel(AgentControlScope scope)
{
    switch (scope) {
    case AgentControlScope::Pane: return tr("Pane");
    case AgentControlScope::Tab: return tr("Tab");
    case AgentControlScope::Global: return tr("Global");
    }
    return {};
}

QString AgentControlSettingsSection::scopeDescription(AgentControlScope scope)
{
    switch (scope) {
    case AgentControlScope::Pane: return tr("The agent can access only its own pane.");
    case AgentControlScope::Tab: return tr("The agent can access every pane in its tab.");
    case AgentControlScope::Global: return tr("The agent can access the entire app.");
    }
    return {};
}

AgentControlSettingsSection::AgentControlSettingsSection(AppSettings& appSettings, ScopeUpdater updateScope,
                                                         QWidget* parent)
    : SettingsFormSection(tr("Agent Control"), QString(), parent)
{
    // Both settings live in one record; its writer stores the two keys together.
    const char* file = SettingsPersistence::agentControlFile;

    BoundSettingRow::Presentation policy;
    policy.title = tr("Injection Policy");
    // The same case is the fallback in the table row below, so change both together.
    policy.defaultValue = policyLabel(AgentControlInjectionPolicy::AskOn);
    policy.objectName = QStringLiteral("settings-agent-control-injection-policy-picker");
    policy.choiceStyle = BoundSettingRow::ChoiceStyle::PopUp;
    policy.showsControlLabel = true;
    policy.controlWidth = 220;
    // Options are matched to the picker's entries by raw value, so a case without a matching
    // option would show its bare raw value and no description.
    for (AgentControlInjectionPolicy p : allAgentControlInjectionPolicies())
        policy.options.append({rawValueOf(p), policyLabel(p), policyDescription(p)});
    policy_ = new BoundSettingRow(appSettings,
                                  SettingsTableRow::choice("agentControlInjectionPolicy", file, u"injectionPolicy",
                                                           AgentControlInjectionPolicy::AskOn),
                                  std::move(policy));
    addRow(policy_);

    BoundSettingRow::Presentation scope;
    scope.title = tr("Scope");
    scope.defaultValue = scopeLabel(AgentControlScope::Global);
    scope.objectName = QStringLiteral("settings-agent-control-scope-picker");
    scope.segmentObjectNamePrefix = QStringLiteral("settings-agent-control-scope-option-");
    // The raw value also ends each segment's object name, after the prefix set above.
    for (AgentControlScope s : allAgentControlScopes())
        scope.options.append({rawValueOf(s), scopeLabel(s), scopeDescription(s)});
    scope_ = new BoundSettingRow(
        appSettings, SettingsTableRow::choice("agentControlScope", file, u"scope", AgentControlScope::Global),
        std::move(scope));
    addRow(scope_);

    // After the write, whatever its outcome: running agents follow the choice even when the
    // file could not be stored.
    connect(scope_, &BoundSettingRow::saved, this, [&appSettings, updateScope = std::move(updateScope)](bool) {
        // An empty updater is allowed and leaves only the saving. The scope is read from the
        // settings when the write is reported, so after two quick changes the latest one is passed
        // on.
        if (updateScope)
            updateScope(appSettings.agentControlScope());
    });
}

} // namespace zenquil
