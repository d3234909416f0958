/*
 * Keeps the state of one tab: its name, directory, panes, and which pane is active or focused.
 * Changes go through setters that store the new value first and then emit a signal, so slots read
 * the new state. Entering or leaving focus mode is also recorded with the tracing service, after
 * the signal has been emitted.
 */
#include "Models/Tab.h"

#include "Models/AssignIfChanged.h"
#include "Models/OffsetMove.h"
#include "Services/Tracing/TracingService.h"
#include "Support/Uuid.h"

#include <QTextBoundaryFinder>

namespace zenquil {

namespace {

constexpr qsizetype kMaxReasonCharacters = 64;

// The first `limit` user-perceived characters, never splitting one.
QString firstCharacters(const QString& text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < limit) {
        // The text ended before the limit, so it is returned whole. Otherwise the finder's
        // position is a count of UTF-16 units: with a limit of 2, an "e" with a combining accent
        // followed by "xy" keeps three units.
        if (finder.toNextBoundary() < 0)
            return text;
        ++count;
    }
    return text.left(finder.position());
}

} // namespace

std::shared_ptr<Tab> Tab::create(const QUuid& id, const QString& name, const QString& directory,
                                 const std::optional<QString>& baseBranchOverride)
{
    return std::make_shared<Tab>(PrivateTag{}, id, name, directory, baseBranchOverride);
}

Tab::Tab(PrivateTag, const QUuid& id, const QString& name, const QString& directory,
         const std::optional<QString>& baseBranchOverride)
    : id_(id)
    , name_(name)
    , directory_(directory)
    , baseBranchOverride_(baseBranchOverride)
{
}

Tab::~Tab() = default;

void Tab::setName(const QString& value)
{
    if (assignIfChanged(name_, value))
        emit nameChanged();
}

void Tab::setDirectory(const QString& value)
{
    if (assignIfChanged(directory_, value))
        emit directoryChanged();
}

void Tab::setBaseBranchOverride(const std::optional<QString>& value)
{
    if (assignIfChanged(baseBranchOverride_, value))
        emit baseBranchOverrideChanged();
}

std::shared_ptr<Pane> Tab::pane(const QUuid& id) const
{
    for (const std::shared_ptr<Pane>& candidate : panes_) {
        if (candidate->id() == id)
            return candidate;
    }
    return nullptr;
}

void Tab::appendPane(std::shared_ptr<Pane> pane)
{
    if (!pane)
        return;
    panes_.append(std::move(pane));
    emit panesChanged();
}

// Hands the pane to the caller, who may hold the last reference to it. An unknown id returns null
// and emits nothing.
std::shared_ptr<Pane> Tab::removePane(const QUuid& id)
{
    for (qsizetype i = 0; i < panes_.size(); ++i) {
        if (panes_[i]->id() == id) {
            std::shared_ptr<Pane> removed = panes_.takeAt(i);
            emit panesChanged();
            return removed;
        }
    }
    return nullptr;
}

void Tab::setLastActivePaneID(const std::optional<QUuid>& value)
{
    if (assignIfChanged(lastActivePaneID_, value))
        emit lastActivePaneIDChanged();
}

// An empty id returns to the grid, whatever the number of panes. An id focuses that pane, but is
// ignored when the tab has fewer than two panes, does not hold it, or has it focused already.
void Tab::setFocusedPane(const std::optional<QUuid>& id, const QString& reason)
{
    const QString cutReason = firstCharacters(reason, kMaxReasonCharacters);

    if (!id) {
        if (!focusedPaneID_)
            return;
        // Looked up before the reset, which discards the id. The shared pointer also keeps the
        // pane alive while slots run.
        const std::shared_ptr<Pane> described = pane(*focusedPaneID_);
        focusedPaneID_.reset();
        emit focusedPaneIDChanged();
        // The pane may have left the tab already; focus is then still cleared and signalled, but
        // nothing is recorded.
        if (described)
            recordFocusModeChange(*described, QStringLiteral("grid"), cutReason);
        return;
    }

    if (panes_.size() < 2)
        return;
    const std::shared_ptr<Pane> target = pane(*id);
    if (!target || focusedPaneID_ == id)
        return;
    focusedPaneID_ = id;
    emit focusedPaneIDChanged();
    recordFocusModeChange(*target, QStringLiteral("focused"), cutReason);
}

void Tab::recordFocusModeChange(const Pane& pane, const QString& state, const QString& reason) const
{
    TracingService::shared().record(QStringLiteral("pane.focus_mode.changed"),
                                    {
                                        {QStringLiteral("pane.id"), Uuid::format(pane.id())},
                                        {QStringLiteral("pane.name"), pane.name()},
                                        {QStringLiteral("tab.id"), Uuid::format(id_)},
                                        {QStringLiteral("tab.name"), name_},
                                        {QStringLiteral("state"), state},
                                        {QStringLiteral("reason"), reason},
                                    });
}

void Tab::movePane(const QList<qsizetype>& from, qsizetype to)
{
    // The signal depends on moveOffsets reporting true.
    if (moveOffsets(panes_, from, to))
        emit panesChanged();
}

QString Tab::worktreeDirectoryURL(const QString& repoRoot, const QString& name)
{
    // Appending to a folder adds exactly one separator, also after a root given with slashes.
    QString root = repoRoot;
    // "/repo//" is cut to "/repo", and "/" to an empty text, which the next line turns into an
    // absolute path again.
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root + QStringLiteral("/.zenquil/worktrees/") + name;
}

} // namespace zenquil
