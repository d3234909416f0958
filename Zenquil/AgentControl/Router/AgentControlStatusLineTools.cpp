/*
 * Implements the three tools that change status-line layouts, one for the global layout and two
 * for a profile's own. Each follows the same path: change the settings in memory, have the
 * settings writer save them, then record the success and build the answer. A failed save restores
 * the earlier value and throws, so memory does not keep a change that was reported as failed. The
 * two profile tools share replaceProfileLayout and differ only in the layout they pass.
 */
#include "AgentControl/Router/AgentControlStatusLineTools.h"

#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "AgentControl/Router/AgentControlProfileTools.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "Models/AppSettings.h"
#include "Models/StatusLineConfigurationValidationError.h"
#include "Support/Uuid.h"

#include <stdexcept>

namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

// Not an MCP error: the router answers it as an internal error carrying the message.
struct LayoutRejected : std::runtime_error {
    // The message is held as UTF-8, which is what toStdString produces, so what() must be read
    // back as UTF-8.
    explicit LayoutRejected(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Throws on the first problem found, and faults in the layout itself win over an unknown item. The
// unknown id comes separately because the decoded arguments carry it beside the layout.
void validate(const StatusLineConfig& layout, const std::optional<QString>& unknownItemID)
{
    if (const auto problem = layout.validateForAgentControl())
        throw LayoutRejected(problem->message());
    if (unknownItemID)
        throw LayoutRejected(StatusLineConfigurationValidationError::unknownItemID(*unknownItemID).message());
}

} // namespace

QList<AgentControlMutationTool> AgentControlStatusLineTools::tools()
{
    return {
        AgentControlMutationTool::immediate("status_lines_update_global", true, &updateGlobalStatusLine),
        AgentControlMutationTool::immediate("status_lines_update_profile", true, &updateProfileStatusLine),
        AgentControlMutationTool::immediate("status_lines_clear_profile_override", true, &clearProfileStatusLine),
    };
}

AgentControlMutationResult AgentControlStatusLineTools::updateGlobalStatusLine(
    AgentControlMutationContext& context, const AgentControlGlobalStatusLineArguments& arguments,
    const AgentControlSource& source)
{
    // Runs before the settings are touched, so a rejected layout needs no undo.
    validate(arguments.configuration, arguments.unknownItemID);
    AppSettings& settings = context.appSettings();
    // Held by value, so it still has the old layout after the setter has replaced it.
    const StatusLineConfig before = settings.statusLineConfig();
    settings.setStatusLineConfig(arguments.configuration);
    // The writer is handed the settings rather than the layout, so the new value must already be
    // set when it is called.
    if (!context.settingsWriter().saveStatusLine(settings)) {
        settings.setStatusLineConfig(before);
        throw Errors::internalError(QStringLiteral("Global status-line configuration could not be persisted"));
    }
    context.recordSucceeded(QStringLiteral("status_lines_update_global"), source);

    AgentControlMutationResult result;
    result.operation = QStringLiteral("status_lines_update_global");
    result.status = QStringLiteral("succeeded");
    result.statusLineConfiguration = arguments.configuration;
    return result;
}

AgentControlMutationResult AgentControlStatusLineTools::updateProfileStatusLine(
    AgentControlMutationContext& context, const AgentControlProfileStatusLineArguments& arguments,
    const AgentControlSource& source)
{
    validate(arguments.configuration, arguments.unknownItemID);
    return replaceProfileLayout(context, QStringLiteral("status_lines_update_profile"), arguments.profileID,
                                arguments.configuration, source);
}

AgentControlMutationResult AgentControlStatusLineTools::clearProfileStatusLine(
    AgentControlMutationContext& context, const AgentControlProfileIDArguments& arguments,
    const AgentControlSource& source)
{
    // An empty optional removes the profile's own layout. There is nothing to validate, so this
    // goes straight to the shared step.
    return replaceProfileLayout(context, QStringLiteral("status_lines_clear_profile_override"), arguments.profileID,
                                std::nullopt, source);
}

AgentControlMutationResult AgentControlStatusLineTools::replaceProfileLayout(
    AgentControlMutationContext& context, const QString& tool, const QString& profileID,
    const std::optional<StatusLineConfig>& layout, const AgentControlSource& source)
{
    // This one index serves the change, the undo and the answer, so nothing in between may add,
    // remove or reorder profiles.
    const qsizetype index = AgentControlProfileTools::profileIndex(context, profileID);
    AppSettings& settings = context.appSettings();
    const Profile before = settings.profiles().at(index);
    settings.modifyProfiles([&](QList<Profile>& profiles) { profiles[index].statusLineConfig = layout; });
    if (!context.settingsWriter().saveProfiles(settings)) {
        // Puts the whole earlier profile back, not just its layout.
        settings.modifyProfiles([&](QList<Profile>& profiles) { profiles[index] = before; });
        throw Errors::internalError(QStringLiteral("Profile status-line configuration could not be persisted"));
    }
    // Read again from the settings, since the copy above still has the old layout. The reference
    // is valid only while the profile list stays unchanged.
    const Profile& updated = settings.profiles().at(index);
    context.recordSucceeded(tool, source, {{QStringLiteral("target.profile.id"), Uuid::format(updated.id)}});
    return context.profileMutationResult(tool, QStringLiteral("succeeded"), updated);
}

} // namespace zenquil
