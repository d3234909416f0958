/*
 * Creates, edits, deletes and reorders profiles. Create and update build a complete local Profile
 * from catalogue defaults or the stored profile, merge the patches into it, and only then touch
 * the settings. All four operations keep a copy of the old list, change the live list through
 * modifyProfiles and call saveProfilesOrRollBack, which either returns after a successful save or
 * restores the copy and throws. Success is therefore traced only for a list that was saved.
 */
#include "AgentControl/Router/AgentControlProfileTools.h"

#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "Models/AppSettings.h"
#include "Support/TextTrim.h"
#include "Support/Uuid.h"

#include <QSet>

namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

SpanAttributes profileTarget(const QUuid& id)
{
    return {{QStringLiteral("target.profile.id"), Uuid::format(id)}};
}

// Trims the ends only, so inner spaces survive: "  Dev box " becomes "Dev box". A name made up of
// nothing but whitespace or newlines is refused.
QString trimmedName(const QString& name)
{
    const QString trimmed = TextTrim::whitespaceAndNewlines(name);
    if (trimmed.isEmpty())
        throw Errors::invalidParams(QStringLiteral("Profile name must not be empty"));
    return trimmed;
}

// Runs when the settings already hold the new list, so before must be a copy taken ahead of
// modifyProfiles. Callers get past this call only if the save succeeded; otherwise failure becomes
// the message of an internal error.
void saveProfilesOrRollBack(AgentControlMutationContext& context, const QList<Profile>& before, const char* failure)
{
    AppSettings& settings = context.appSettings();
    if (context.settingsWriter().saveProfiles(settings))
        return;
    // The old list goes back before the throw, or memory would keep a change that the caller is
    // told has failed.
    settings.setProfiles(before);
    throw Errors::internalError(QString::fromLatin1(failure));
}

} // namespace

QList<AgentControlMutationTool> AgentControlProfileTools::tools()
{
    return {
        AgentControlMutationTool::immediate("profiles_create", true, &createProfile),
        AgentControlMutationTool::immediate("profiles_update", true, &updateProfile),
        AgentControlMutationTool::immediate("profiles_delete", true, &deleteProfile),
        AgentControlMutationTool::immediate("profiles_reorder", true, &reorderProfile),
    };
}

// Keeps the catalogue's order and leaves unavailable options out entirely rather than adding them
// as disabled. Entries start without value or values and with showOnPaneCreate off, even where the
// catalogue enables the option.
QList<ProfileCLIOption> AgentControlProfileTools::defaultProfileCLIOptions(const AgentControlMutationContext& context,
                                                                           Harness harness)
{
    QList<ProfileCLIOption> out;
    for (const CLIOptionConfig& option : context.optionCatalog(harness)) {
        if (option.isAvailable)
            out.append(ProfileCLIOption{option.id, option.isDefaultEnabled, std::nullopt, std::nullopt, false});
    }
    return out;
}

// Unlike the options, each variable starts with a concrete value, the catalogue's default, even
// when its entry begins disabled.
QList<ProfileEnvVar> AgentControlProfileTools::defaultProfileEnvironment(const AgentControlMutationContext& context,
                                                                         Harness harness)
{
    QList<ProfileEnvVar> out;
    for (const EnvVarConfig& variable : context.environmentCatalog(harness)) {
        if (variable.isAvailable && !variable.isAppControlled)
            out.append(ProfileEnvVar{variable.id, variable.isDefaultEnabled, variable.defaultValue, false});
    }
    return out;
}

// Takes each patch through the same steps: refuse a repeated or unknown ID, trim the text, check
// it against the option's type, settle which of value and values is kept, then merge. Patches
// before a bad one are already written into options when it throws, so the callers pass the lists
// of a local Profile, which is dropped on failure.
void AgentControlProfileTools::applyOptionPatches(const AgentControlMutationContext& context,
                                                  const std::optional<QList<AgentControlProfileOptionPatch>>& patches,
                                                  QList<ProfileCLIOption>& options, Harness harness)
{
    if (!patches)
        return;
    const QList<CLIOptionConfig> catalog = context.optionCatalog(harness);
    QSet<QString> seen;
    for (const AgentControlProfileOptionPatch& patch : *patches) {
        // Refused even if both patches are identical; the later one would otherwise override the
        // earlier without notice.
        if (seen.contains(patch.id))
            throw Errors::invalidParams(QStringLiteral("CLI option was specified more than once: ") + patch.id);
        seen.insert(patch.id);
        const auto entry = std::find_if(catalog.begin(), catalog.end(),
                                        [&](const CLIOptionConfig& option) { return option.id == patch.id; });
        // Availability is not consulted here, so a patch can name a catalogue option that the
        // defaults left out, and it is then appended.
        if (entry == catalog.end())
            throw Errors::invalidParams(QStringLiteral("Unknown CLI option: ") + patch.id);

        // From here on nullopt means not sent and an empty string means sent but blank; the steps
        // below treat the two differently.
        std::optional<QString> value;
        if (patch.value)
            value = TextTrim::spacesAndTabs(*patch.value);
        std::optional<QStringList> values;
        if (patch.values) {
            values.emplace();
            for (const QString& item : *patch.values) {
                const QString trimmed = TextTrim::spacesAndTabs(item);
                // Blank items are dropped: [" a ", "  "] becomes ["a"]. A list of blanks alone
                // becomes an empty list, which still differs from one that was not sent.
                if (!trimmed.isEmpty())
                    values->append(trimmed);
            }
        }

        if (entry->optionType().isString()) {
            // Counted after the blanks are gone, so ["x", " "] passes for a single-value option
            // while ["x", "y"] is refused.
            if (values && !entry->allowsMultipleValues && values->size() >= 2)
                throw Errors::invalidParams(QStringLiteral("CLI option does not accept multiple values: ") + patch.id);
        } else if ((value && !value->isEmpty()) || (values && !values->isEmpty())) {
            // Only real content gets here; a blank value or a list of blanks passes for a boolean
            // option and counts as no value.
            throw Errors::invalidParams(QStringLiteral("Boolean CLI option cannot have a value: ") + patch.id);
        }

        // A multi-value option may carry both fields. A blank one turns into nullopt, which the
        // merge below reads as keeping the stored setting, so sending an empty value or list does
        // not clear what is there.
        if (entry->allowsMultipleValues) {
            if (value && value->isEmpty())
                value.reset();
            if (values && values->isEmpty())
                values.reset();
        } else {
            // A single-value option whose value was sent blank takes the first item of values
            // instead: "" with ["fast"] gives "fast", and "" alone gives nullopt.
            if (value && value->isEmpty())
                value = values && !values->isEmpty() ? std::optional<QString>(values->first()) : std::nullopt;
            // Has to follow the fallback above, which still reads the list.
            values.reset();
        }

        const auto existing = std::find_if(options.begin(), options.end(),
                                           [&](const ProfileCLIOption& option) { return option.id == patch.id; });
        ProfileCLIOption merged;
        merged.id = patch.id;
        merged.isEnabled = patch.enabled;
        const bool found = existing != options.end();
        // What the patch leaves out comes from the stored entry, or stays nullopt for a new one.
        // The enabled flag has no such fallback because a patch is required to send it.
        merged.value = value ? value : (found ? existing->value : std::nullopt);
        merged.values = values ? values : (found ? existing->values : std::nullopt);
        // Testing found first keeps the end iterator from being dereferenced; a new entry gets
        // false unless the patch says otherwise.
        merged.showOnPaneCreate = patch.showOnPaneCreate.value_or(found && existing->showOnPaneCreate);
        // Appending can invalidate iterators into options, so each patch runs its own search
        // instead of reusing an earlier one.
        if (found)
            *existing = merged;
        else
            options.append(merged);
    }
}

// Makes the same duplicate and catalogue checks as the options, but takes a value exactly as sent:
// nothing is trimmed, and an empty string overwrites the stored value. Here too, patches before a
// bad one remain applied when it throws.
void AgentControlProfileTools::applyEnvironmentPatches(
    const AgentControlMutationContext& context, const std::optional<QList<AgentControlProfileEnvironmentPatch>>& patches,
    QList<ProfileEnvVar>& variables, Harness harness)
{
    if (!patches)
        return;
    const QList<EnvVarConfig> catalog = context.environmentCatalog(harness);
    QSet<QString> seen;
    for (const AgentControlProfileEnvironmentPatch& patch : *patches) {
        if (seen.contains(patch.id))
            throw Errors::invalidParams(QStringLiteral("Environment variable was specified more than once: ") +
                                        patch.id);
        seen.insert(patch.id);
        const auto entry = std::find_if(catalog.begin(), catalog.end(),
                                        [&](const EnvVarConfig& variable) { return variable.id == patch.id; });
        if (entry == catalog.end())
            throw Errors::invalidParams(QStringLiteral("Unknown environment variable: ") + patch.id);
        // Comes before the merge, so even a patch that only switches enabled is refused.
        if (entry->isAppControlled)
            throw Errors::invalidRequest(QStringLiteral("App-controlled environment variables cannot be changed"));

        const auto existing = std::find_if(variables.begin(), variables.end(),
                                           [&](const ProfileEnvVar& variable) { return variable.id == patch.id; });
        const bool found = existing != variables.end();
        ProfileEnvVar merged;
        merged.id = patch.id;
        merged.isEnabled = patch.enabled;
        // A new entry without a value gets an empty string, not the catalogue's defaultValue,
        // which is used in defaultProfileEnvironment.
        merged.value = patch.value ? *patch.value : (found ? existing->value : QString());
        merged.showOnPaneCreate = patch.showOnPaneCreate.value_or(found && existing->showOnPaneCreate);
        if (found)
            *existing = merged;
        else
            variables.append(merged);
    }
}

// Text that does not parse as a UUID gets the same error as a well-formed ID that matches no
// profile. The index is valid only until the list changes, so callers look it up afresh in each
// operation.
qsizetype AgentControlProfileTools::profileIndex(const AgentControlMutationContext& context, const QString& profileID)
{
    if (const std::optional<QUuid> id = Uuid::parse(profileID)) {
        const QList<Profile>& profiles = context.appSettings().profiles();
        for (qsizetype i = 0; i < profiles.size(); ++i) {
            if (profiles[i].id == *id)
                return i;
        }
    }
    throw Errors::invalidParams(QStringLiteral("Profile was not found"));
}

AgentControlMutationResult AgentControlProfileTools::createProfile(AgentControlMutationContext& context,
                                                                   const AgentControlProfileCreateArguments& arguments,
                                                                   const AgentControlSource& source)
{
    Profile profile;
    profile.id = Uuid::create();
    profile.name = trimmedName(arguments.name);
    profile.harness = arguments.harness;
    profile.cliOptions = defaultProfileCLIOptions(context, arguments.harness);
    profile.envVars = defaultProfileEnvironment(context, arguments.harness);
    // Patches follow the defaults because they edit those entries in place; in the other order the
    // defaults would wipe them out.
    applyOptionPatches(context, arguments.cliOptions, profile.cliOptions, profile.harness);
    applyEnvironmentPatches(context, arguments.environment, profile.envVars, profile.harness);

    AppSettings& settings = context.appSettings();
    // A copy rather than a reference, since the append below changes the live list. QList shares
    // its data until one side is modified, so taking it is cheap.
    const QList<Profile> before = settings.profiles();
    settings.modifyProfiles([&](QList<Profile>& profiles) { profiles.append(profile); });
    saveProfilesOrRollBack(context, before, "Profile could not be persisted");

    context.recordSucceeded(QStringLiteral("profiles_create"), source, profileTarget(profile.id));
    return context.profileMutationResult(QStringLiteral("profiles_create"), QStringLiteral("succeeded"), profile);
}

AgentControlMutationResult AgentControlProfileTools::updateProfile(AgentControlMutationContext& context,
                                                                   const AgentControlProfileUpdateArguments& arguments,
                                                                   const AgentControlSource& source)
{
    const qsizetype index = profileIndex(context, arguments.profileID);
    AppSettings& settings = context.appSettings();
    // Edits go to a copy, so a bad name or patch leaves the stored profile as it was.
    Profile profile = settings.profiles().at(index);
    if (arguments.name)
        profile.name = trimmedName(*arguments.name);
    // Entry IDs come from one harness's catalogue, so a real change replaces both lists with the
    // new harness's defaults; sending the current harness keeps them. This must precede the
    // patches, which are checked against the new catalogue and would otherwise be overwritten.
    if (arguments.harness && *arguments.harness != profile.harness) {
        profile.harness = *arguments.harness;
        profile.cliOptions = defaultProfileCLIOptions(context, profile.harness);
        profile.envVars = defaultProfileEnvironment(context, profile.harness);
    }
    applyOptionPatches(context, arguments.cliOptions, profile.cliOptions, profile.harness);
    applyEnvironmentPatches(context, arguments.environment, profile.envVars, profile.harness);

    const QList<Profile> before = settings.profiles();
    settings.modifyProfiles([&](QList<Profile>& profiles) { profiles[index] = profile; });
    saveProfilesOrRollBack(context, before, "Profile could not be persisted");

    context.recordSucceeded(QStringLiteral("profiles_update"), source, profileTarget(profile.id));
    // The index still fits, as replacing an element moves no other.
    return context.profileMutationResult(QStringLiteral("profiles_update"), QStringLiteral("succeeded"),
                                         settings.profiles().at(index));
}

AgentControlMutationResult AgentControlProfileTools::deleteProfile(AgentControlMutationContext& context,
                                                                   const AgentControlProfileIDArguments& arguments,
                                                                   const AgentControlSource& source)
{
    const qsizetype index = profileIndex(context, arguments.profileID);
    AppSettings& settings = context.appSettings();
    const QList<Profile> before = settings.profiles();
    // Read before the removal, after which index means the next profile or lies past the end.
    const QUuid removed = before.at(index).id;
    settings.modifyProfiles([&](QList<Profile>& profiles) { profiles.removeAt(index); });
    saveProfilesOrRollBack(context, before, "Profile could not be persisted");

    context.recordSucceeded(QStringLiteral("profiles_delete"), source, profileTarget(removed));
    AgentControlMutationResult result;
    result.operation = QStringLiteral("profiles_delete");
    result.status = QStringLiteral("succeeded");
    result.profileID = removed;
    result.profileOrder = context.profileOrder();
    return result;
}

AgentControlMutationResult AgentControlProfileTools::reorderProfile(AgentControlMutationContext& context,
                                                                    const AgentControlProfileReorderArguments& arguments,
                                                                    const AgentControlSource& source)
{
    const qsizetype index = profileIndex(context, arguments.profileID);
    AppSettings& settings = context.appSettings();
    const QList<Profile> before = settings.profiles();
    // The profile is taken out before it is put back, so the size itself is not a valid
    // destination: with four profiles the range is 0 to 3, and 3 makes it the last.
    if (arguments.destinationIndex < 0 || arguments.destinationIndex >= before.size())
        throw Errors::invalidParams(QStringLiteral("Profile destination index is out of range"));
    const QUuid moved = before.at(index).id;
    // The destination is the position in the finished list. With [A, B, C, D], moving index 0 to 2
    // first leaves [B, C, D] and then gives [B, C, A, D].
    settings.modifyProfiles([&](QList<Profile>& profiles) {
        Profile profile = profiles.takeAt(index);
        profiles.insert(qsizetype(arguments.destinationIndex), std::move(profile));
    });
    saveProfilesOrRollBack(context, before, "Profile order could not be persisted");

    context.recordSucceeded(QStringLiteral("profiles_reorder"), source, profileTarget(moved));
    AgentControlMutationResult result;
    result.operation = QStringLiteral("profiles_reorder");
    result.status = QStringLiteral("succeeded");
    result.profileID = moved;
    result.profileOrder = context.profileOrder();
    return result;
}

} // namespace zenquil
