/*
 * Works out what the setup wizard's drafts contain and whether they still equal the recommended
 * state. Nothing is stored: the functions take their input by value or const reference and return
 * a new list, config or answer. One merge helper joins a recommended list to the user's catalog by
 * id, and the option and variable functions differ in which marks they copy. isRecommended()
 * compares a draft with a freshly merged list, so a change in the settings can alter the answer
 * for an unchanged draft.
 */
#include "Views/Onboarding/OnboardingDrafts.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"

#include <QHash>

namespace zenquil {

namespace {

// Index for lookups by id; when an id occurs twice, the later entry replaces the earlier one.
template <class T>
QHash<QString, T> byID(const QList<T>& list)
{
    QHash<QString, T> out;
    for (const T& entry : list)
        out.insert(entry.id, entry);
    return out;
}

// The user's catalog with `apply` run on each built-in entry that the recommended list holds,
// and recommended entries the catalog lacks appended.
template <class T, class Apply>
QList<T> applyRecommended(QList<T> current, const QList<T>& recommended, Apply apply)
{
    const QHash<QString, T> recommendedByID = byID(recommended);
    // Holds the ids of user-added entries too, so a recommended entry whose id the user already
    // has is not appended.
    QSet<QString> seen;
    for (T& entry : current) {
        seen.insert(entry.id);
        if (entry.isUserAdded)
            continue;
        const auto found = recommendedByID.constFind(entry.id);
        // A built-in entry that the recommended list lacks stays as it is.
        if (found != recommendedByID.constEnd())
            apply(entry, *found);
    }
    // The catalog's order is kept and additions come last: catalog [a, c] with recommended [a, b]
    // gives [a, c, b].
    for (const T& entry : recommended) {
        if (!seen.contains(entry.id))
            current.append(entry);
    }
    return current;
}

} // namespace

QList<Harness> OnboardingDrafts::enabledTools(const HarnessSet& checked)
{
    QList<Harness> out;
    // Walking the full list instead of the set makes the order independent of the order in which
    // tools were checked.
    for (Harness tool : allHarnesses()) {
        if (checked.contains(tool))
            out.append(tool);
    }
    // This keeps the result from being empty, so a caller may take its first() without a test.
    if (out.isEmpty())
        out.append(Harness::Claude);
    return out;
}

bool OnboardingDrafts::supportsEnvVars(Harness tool)
{
    return HarnessFacts::of(tool).hasEnvVars();
}

bool OnboardingDrafts::isDraftWizardDefault(const StatusLineConfig& draft)
{
    // The type's own defaults are the reference, so changing them changes the answer here too.
    const StatusLineConfig defaults;
    if (draft.factLabelStyle != defaults.factLabelStyle || draft.rowAlignment != defaults.rowAlignment)
        return false;
    // The size checks come before the loops because the same index is used on both lists.
    if (draft.rows.size() != defaults.rows.size())
        return false;
    // Position counts: the default items in another order, or moved to another row, are no longer
    // the default.
    for (qsizetype r = 0; r < draft.rows.size(); ++r) {
        const QList<StatusLineItem>& items = draft.rows[r].items;
        const QList<StatusLineItem>& expected = defaults.rows[r].items;
        if (items.size() != expected.size())
            return false;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i].id != expected[i].id || items[i].label != expected[i].label ||
                items[i].sfSymbol != expected[i].sfSymbol)
                return false;
        }
    }
    return true;
}

StatusLineConfig OnboardingDrafts::withoutRows(StatusLineConfig draft)
{
    draft.rows.clear();
    return draft;
}

QList<CLIOptionConfig> OnboardingDrafts::recommendedOptions(Harness tool, const AppSettings& settings)
{
    return applyRecommended(settings.cliOptions(tool), CLIOptionConfig::recommendedDefaults(tool),
                            [](CLIOptionConfig& entry, const CLIOptionConfig& recommended) {
                                // Just these two marks are copied, so the other fields of a
                                // built-in option keep what the settings hold.
                                entry.isAvailable = recommended.isAvailable;
                                entry.isDefaultEnabled = recommended.isDefaultEnabled;
                            });
}

QList<EnvVarConfig> OnboardingDrafts::recommendedEnvVars(Harness tool, const AppSettings& settings)
{
    if (!supportsEnvVars(tool))
        return {};
    return applyRecommended(settings.envVarOptions(tool), EnvVarConfig::recommendedDefaults(tool),
                            [](EnvVarConfig& entry, const EnvVarConfig& recommended) {
                                // Unlike for options, the default-on mark is not copied and keeps
                                // its stored value.
                                entry.isAvailable = recommended.isAvailable;
                            });
}

bool OnboardingDrafts::isRecommended(Harness tool, const std::optional<QList<CLIOptionConfig>>& options,
                                     const std::optional<QList<EnvVarConfig>>& envVars, const AppSettings& settings)
{
    const QList<CLIOptionConfig> draft = options.value_or(QList<CLIOptionConfig>());
    const QList<CLIOptionConfig> recommended = recommendedOptions(tool, settings);
    // The loop below walks the draft only, so the count is what reveals a missing entry: draft [a]
    // against recommended [a, b] fails here with 1 and 2.
    if (draft.size() != recommended.size())
        return false;
    const QHash<QString, CLIOptionConfig> recommendedByID = byID(recommended);
    for (const CLIOptionConfig& entry : draft) {
        const auto found = recommendedByID.constFind(entry.id);
        if (found == recommendedByID.constEnd() || found->isAvailable != entry.isAvailable ||
            found->isDefaultEnabled != entry.isDefaultEnabled)
            return false;
    }
    if (!supportsEnvVars(tool))
        return true;
    // Variables have no count check: a draft that holds only some of them, or none, passes as long
    // as each entry it has matches.
    const QHash<QString, EnvVarConfig> recommendedVars = byID(recommendedEnvVars(tool, settings));
    for (const EnvVarConfig& entry : envVars.value_or(QList<EnvVarConfig>())) {
        const auto found = recommendedVars.constFind(entry.id);
        if (found == recommendedVars.constEnd() || found->isAvailable != entry.isAvailable)
            return false;
    }
    return true;
}

QList<CLIOptionConfig> OnboardingDrafts::cleared(QList<CLIOptionConfig> options)
{
    for (CLIOptionConfig& entry : options) {
        // Only the marks are cleared; the entry stays in the list with its other fields.
        entry.isAvailable = false;
        entry.isDefaultEnabled = false;
    }
    return options;
}

QList<EnvVarConfig> OnboardingDrafts::cleared(QList<EnvVarConfig> envVars)
{
    for (EnvVarConfig& entry : envVars) {
        entry.isAvailable = false;
        entry.isDefaultEnabled = false;
    }
    return envVars;
}

} // namespace zenquil
