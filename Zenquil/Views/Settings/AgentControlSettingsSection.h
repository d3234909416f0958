#pragma once

#include "Models/AgentControlSettings.h"
#include "Views/Settings/SettingsFormSection.h"

#include <functional>

namespace zenquil {

class AppSettings;
class BoundSettingRow;

// The "Agent Control" section of the Panes page: the injection policy and the scope of Agent
// Control, each saved to "agent-control-settings.json" (both keys) whenever it changes while
// the section exists. A scope change is also handed to the running service, so agents that
// already run are judged by the new scope from their next request.
class AgentControlSettingsSection : public SettingsFormSection {
    Q_OBJECT
public:
    // Hands a new scope to every credential already issued; the application gives the running
    // service's.
    using ScopeUpdater = std::function<void(AgentControlScope)>;

    static QString policyLabel(AgentControlInjectionPolicy policy);
    static QString policyDescription(AgentControlInjectionPolicy policy);
    static QString scopeLabel(AgentControlScope scope);
    static QString scopeDescription(AgentControlScope scope);

    AgentControlSettingsSection(AppSettings& appSettings, ScopeUpdater updateScope, QWidget* parent = nullptr);

    BoundSettingRow* policyRow() const { return policy_; }
    BoundSettingRow* scopeRow() const { return scope_; }

private:
    BoundSettingRow* policy_ = nullptr;
    BoundSettingRow* scope_ = nullptr;
};

} // namespace zenquil
