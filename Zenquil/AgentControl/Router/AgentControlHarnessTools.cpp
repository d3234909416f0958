/*
 * Switches a harness on or off and edits one entry of a harness's CLI option catalogue. Both
 * operations run in the same order: keep the old value, change the live settings, write them out,
 * and put the old value back if the write fails. The success span and the result, with a snapshot
 * of the changed harness, come only after the write. Failures are thrown as MCP errors, which the
 * router records and passes on.
 */
#include "AgentControl/Router/AgentControlHarnessTools.h"

#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "Models/AppSettings.h"

namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

SpanAttributes harnessAttribute(Harness harness)
{
    return {{QStringLiteral("harness"), harnessRawValue(harness)}};
}

} // namespace

// Each name must also be in the router's mutationNames, because dispatch rejects a name missing
// there before it looks in the table built from these lists.
QList<AgentControlMutationTool> AgentControlHarnessTools::tools()
{
    return {
        AgentControlMutationTool::immediate("harnesses_set_enabled", true, &setHarnessEnabled),
        AgentControlMutationTool::immediate("harnesses_configure_cli_option", true, &configureCLIOption),
    };
}

// Asks a new snapshot builder over the live settings, so it must run after the change for the
// answer to show it.
std::optional<AgentControlHarnessSnapshot> AgentControlHarnessTools::snapshot(const AgentControlMutationContext& context,
                                                                              Harness harness)
{
    for (const AgentControlHarnessSnapshot& entry : context.snapshots().harnessSnapshots()) {
        if (entry.harness == harness)
            return entry;
    }
    return std::nullopt;
}

AgentControlMutationResult AgentControlHarnessTools::setHarnessEnabled(
    AgentControlMutationContext& context, const AgentControlHarnessEnabledArguments& arguments,
    const AgentControlSource& source)
{
    AppSettings& settings = context.appSettings();
    const QSet<QString> before = settings.activeTools();
    settings.setActive(arguments.harness, arguments.enabled);
    // The writer is handed the settings object itself, so the new state has to be in memory before
    // this call.
    if (!context.settingsWriter().saveActiveTools(settings)) {
        settings.setActiveTools(before);
        throw Errors::internalError(QStringLiteral("Harness availability could not be persisted"));
    }
    context.recordSucceeded(QStringLiteral("harnesses_set_enabled"), source, harnessAttribute(arguments.harness));

    AgentControlMutationResult result;
    result.operation = QStringLiteral("harnesses_set_enabled");
    result.status = QStringLiteral("succeeded");
    result.harness = snapshot(context, arguments.harness);
    result.activeHarnesses = settings.activeHarnesses();
    return result;
}

AgentControlMutationResult AgentControlHarnessTools::configureCLIOption(
    AgentControlMutationContext& context, const AgentControlCLIOptionConfigArguments& arguments,
    const AgentControlSource& source)
{
    if (arguments.harness == Harness::Shell)
        throw Errors::invalidParams(QStringLiteral("Shell has no CLI option catalog"));
    const QList<CLIOptionConfig> before = context.optionCatalog(arguments.harness);
    QList<CLIOptionConfig> catalog = before;
    // The non-const begin and end detach the list from the shared copy, so edits through this
    // iterator leave `before` intact for the rollback.
    const auto option = std::find_if(catalog.begin(), catalog.end(),
                                     [&](const CLIOptionConfig& entry) { return entry.id == arguments.optionID; });
    if (option == catalog.end())
        throw Errors::invalidParams(QStringLiteral("CLI option was not found"));
    // Each test asks whether the argument was sent, not whether it is true: sending only
    // isDefaultEnabled = false clears that flag and leaves the other three settings alone. An
    // empty preset list that was sent still replaces the old one.
    if (arguments.isAvailable)
        option->isAvailable = *arguments.isAvailable;
    if (arguments.isDefaultEnabled)
        option->isDefaultEnabled = *arguments.isDefaultEnabled;
    if (arguments.presetValues)
        option->presetValues = CLIOptionConfig::normalizedPresetValues(*arguments.presetValues);
    if (arguments.allowsMultipleValues)
        option->allowsMultipleValues = *arguments.allowsMultipleValues;

    // The edits so far touched a local copy; this puts them into the settings that the writer is
    // given next.
    context.setOptionCatalog(catalog, arguments.harness);
    if (!context.settingsWriter().saveOptionCatalog(context.appSettings(), arguments.harness)) {
        context.setOptionCatalog(before, arguments.harness);
        throw Errors::internalError(QStringLiteral("CLI option configuration could not be persisted"));
    }
    SpanAttributes attributes = harnessAttribute(arguments.harness);
    attributes.insert(QStringLiteral("option.id"), arguments.optionID);
    context.recordSucceeded(QStringLiteral("harnesses_configure_cli_option"), source, attributes);

    AgentControlMutationResult result;
    result.operation = QStringLiteral("harnesses_configure_cli_option");
    result.status = QStringLiteral("succeeded");
    result.harness = snapshot(context, arguments.harness);
    return result;
}

} // namespace zenquil
