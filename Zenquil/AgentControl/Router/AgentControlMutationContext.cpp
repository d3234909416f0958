/*
 * Gives the mutation tools their shared lookups, span recording and result building over a live
 * workspace and settings that it only references. A tool usually resolves its target through
 * visibleTab or visiblePane, which check existence first and scope second, then changes state and
 * records the outcome. Spans from this class pass through record, so they share one name and
 * differ in their attributes. The catalogue getters hand out copies, and a changed option
 * catalogue takes effect only through setOptionCatalog.
 */
#include "AgentControl/Router/AgentControlMutationContext.h"

#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "Models/AppSettings.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/WorkspaceServices.h"

#include <QTextBoundaryFinder>

namespace zenquil {

// All four references are kept, so the objects behind them must outlive this context.
AgentControlMutationContext::AgentControlMutationContext(AppState& appState, AppSettings& appSettings,
                                                         AgentControlSettingsWriter& settings, TracingService& tracing)
    : appState_(appState)
    , appSettings_(appSettings)
    , settings_(settings)
    , tracing_(tracing)
{
}

// Static, so the router can build the same basic attributes for calls that were cancelled,
// rejected or failed.
SpanAttributes AgentControlMutationContext::spanAttributes(const QString& tool, const QString& result,
                                                           const AgentControlSource& source)
{
    return {{QStringLiteral("tool"), tool},
            {QStringLiteral("result"), result},
            {QStringLiteral("scope"), agentControlScopeRawValue(source.scope)},
            {QStringLiteral("source.pane.id"), Uuid::format(source.paneID)},
            {QStringLiteral("source.tab.id"), Uuid::format(source.tabID)}};
}

void AgentControlMutationContext::record(const SpanAttributes& attributes) const
{
    tracing_.record(QString::fromLatin1(spanName), nullptr, std::nullopt, std::nullopt, attributes);
}

void AgentControlMutationContext::recordSucceeded(const QString& tool, const AgentControlSource& source,
                                                  const SpanAttributes& extra) const
{
    recordOutcome(tool, QStringLiteral("succeeded"), source, extra);
}

// The extra attributes are merged after the basic ones, so one span carries the tool, result,
// scope and source together with the targets.
void AgentControlMutationContext::recordOutcome(const QString& tool, const QString& result,
                                                const AgentControlSource& source, const SpanAttributes& extra) const
{
    SpanAttributes attributes = spanAttributes(tool, result, source);
    attributes.insert(extra);
    record(attributes);
}

// The options are looked up on each call, so a later setGitOptions affects only runners made after
// it.
GitCommandRunner AgentControlMutationContext::gitRunner(const QString& directory) const
{
    return gitOptions_ ? GitCommandRunner(directory, *gitOptions_) : GitCommandRunner(directory);
}

void AgentControlMutationContext::saveSession() const
{
    WorkspaceServices::sessionSaver()->save(appState_);
}

void AgentControlMutationContext::requireGlobal(const AgentControlSource& source, const QString& name) const
{
    if (source.scope == AgentControlScope::Global)
        return;
    // Recorded before the throw so that the denial has its own result value; the router's callTool
    // adds a "rejected" span when the exception passes through it.
    record(spanAttributes(name, QStringLiteral("scope_denied"), source));
    // Only this copy gets a capital first letter for the sentence; the span keeps the raw value.
    // The raw value must not be empty, since its first character is accessed directly.
    QString scope = agentControlScopeRawValue(source.scope);
    scope[0] = scope[0].toUpper();
    throw AgentControlMutationErrors::invalidRequest(QStringLiteral("Global scope is required for ") + name +
                                                     QStringLiteral("; current scope is ") + scope);
}

std::shared_ptr<Tab> AgentControlMutationContext::visibleTab(const QString& id, const AgentControlSource& source,
                                                             const QString& operation) const
{
    const std::optional<QUuid> parsed = Uuid::parse(id);
    const std::shared_ptr<Tab> tab = parsed ? appState_.tab(*parsed) : nullptr;
    if (!tab)
        throw AgentControlMutationErrors::invalidParams(QStringLiteral("Tab was not found"));
    // Tab and pane callers are treated alike here: either may reach the tab it runs in and no
    // other. Narrowing a pane caller to its own pane is left to visiblePane.
    if (source.scope != AgentControlScope::Global && tab->id() != source.tabID)
        throw AgentControlMutationErrors::invalidRequest(operation + QStringLiteral(" target is outside scope"));
    return tab;
}

std::shared_ptr<Pane> AgentControlMutationContext::visiblePane(const QString& id, const AgentControlSource& source,
                                                               const QString& operation) const
{
    const std::optional<QUuid> parsed = Uuid::parse(id);
    std::shared_ptr<Pane> found;
    if (parsed) {
        for (const std::shared_ptr<Tab>& tab : appState_.tabs()) {
            // The assignment inside the condition is intended. The break keeps a hit from being
            // overwritten with null by the next tab, and after a search without a hit `found` is
            // null.
            if ((found = tab->pane(*parsed)))
                break;
        }
    }
    if (!found)
        throw AgentControlMutationErrors::invalidParams(QStringLiteral("Pane was not found"));
    // Stays true for a global caller. A pane caller must name its own pane, while a tab caller may
    // name any pane whose owner is its tab.
    bool inScope = true;
    if (source.scope == AgentControlScope::Pane) {
        inScope = found->id() == source.paneID;
    } else if (source.scope == AgentControlScope::Tab) {
        const std::shared_ptr<Tab> owner = found->tab();
        // A pane that no longer has an owning tab counts as out of scope for a tab caller.
        inScope = owner && owner->id() == source.tabID;
    }
    if (!inScope)
        throw AgentControlMutationErrors::invalidRequest(operation + QStringLiteral(" target is outside scope"));
    return found;
}

QList<CLIOptionConfig> AgentControlMutationContext::optionCatalog(Harness harness) const
{
    return appSettings_.cliOptions(harness);
}

QList<EnvVarConfig> AgentControlMutationContext::environmentCatalog(Harness harness) const
{
    return appSettings_.envVarOptions(harness);
}

void AgentControlMutationContext::setOptionCatalog(const QList<CLIOptionConfig>& catalog, Harness harness) const
{
    appSettings_.setCliOptions(harness, catalog);
}

QList<QUuid> AgentControlMutationContext::profileOrder() const
{
    QList<QUuid> ids;
    for (const Profile& profile : appSettings_.profiles())
        ids.append(profile.id);
    return ids;
}

// The snapshot comes from the given profile but the order from the live settings, so call this
// once the profile list already holds the change.
AgentControlMutationResult AgentControlMutationContext::profileMutationResult(const QString& operation,
                                                                              const QString& status,
                                                                              const Profile& profile) const
{
    AgentControlMutationResult result;
    result.operation = operation;
    result.status = status;
    result.profileID = profile.id;
    result.profile = AgentControlSnapshotBuilder::profileSnapshot(profile);
    result.profileOrder = profileOrder();
    return result;
}

QString AgentControlMutationContext::truncatedDescription(const QString& description)
{
    constexpr int limit = 200;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, description);
    int count = 0;
    // Counts grapheme clusters, not QChars: an "e" followed by a combining accent is one step but
    // two QChars. For "abc" the finder stops at 1, 2 and 3, then returns -1, leaving count at 3.
    while (count < limit && finder.toNextBoundary() != -1)
        ++count;
    // Running out of text before the limit means nothing is cut. With 201 plain letters the loop
    // ends at position 200 and the last letter is dropped; with exactly 200 the cut falls at the
    // end and the text stays whole.
    if (count < limit || finder.position() < 0)
        return description;
    return description.left(finder.position());
}

} // namespace zenquil
