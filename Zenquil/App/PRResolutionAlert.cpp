#include "App/PRResolutionAlert.h"

#include "Platform/AppEvents.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Workspace/Tab.h"

#include <utility>

namespace zenquil {

PRResolutionAlert::PRResolutionAlert(AppState& appState, QWidget* window, PaneAction onClose, PaneAction onCleanUp)
    : appState_(appState)
    , closePane_(std::move(onClose))
    , cleanUp_(std::move(onCleanUp))
    , alert_(QStringLiteral("pr-resolution-alert"), window,
             {{tr("Close Pane"), QMessageBox::AcceptRole, QStringLiteral("pr-resolution-close"),
               [this] { closePane(); }},
              {tr("Close Pane and Clean Up Worktree"), QMessageBox::DestructiveRole,
               QStringLiteral("pr-resolution-cleanup"), [this] { closePaneAndCleanUpWorktree(); }},
              {tr("Cancel"), QMessageBox::RejectRole, QStringLiteral("pr-resolution-cancel"), [this] { cancel(); },
               true}},
             [this] { showing_ = false; })
{
}

void PRResolutionAlert::handleRequest(const QVariantMap& userInfo)
{
    const QVariant paneValue = userInfo.value(QLatin1String(AppEvents::kPaneIDKey));
    const QVariant tabValue = userInfo.value(QLatin1String(AppEvents::kTabIDKey));
    if (paneValue.typeId() != QMetaType::QString || tabValue.typeId() != QMetaType::QString)
        return;
    const std::optional<QUuid> paneID = Uuid::parse(paneValue.toString());
    const std::optional<QUuid> tabID = Uuid::parse(tabValue.toString());
    if (!paneID || !tabID)
        return;
    const std::shared_ptr<Tab> tab = appState_.tab(*tabID);
    if (!tab)
        return;
    const std::shared_ptr<Pane> pane = tab->pane(*paneID);
    if (!pane)
        return;
    // Only a pull-request kind says which alert this is; anything else is no request.
    const QVariant kindValue = userInfo.value(QLatin1String(AppEvents::kKindKey));
    if (kindValue.typeId() != QMetaType::QString)
        return;
    const std::optional<NotificationKind> kind = notificationKindFromRawValue(kindValue.toString());
    if (!kind || !isPullRequestNotificationKind(*kind))
        return;
    pendingKind_ = *kind;
    pendingPane_ = pane;
    pendingTab_ = tab;
    showing_ = true;
    alert_.present(title(), message());
}

QString PRResolutionAlert::title() const
{
    return pendingKind_ == NotificationKind::PRMerged ? tr("PR Merged") : tr("PR Closed");
}

QString PRResolutionAlert::message() const
{
    if (!pendingPane_)
        return {};
    const QString verb =
        pendingKind_ == NotificationKind::PRMerged ? tr("has been merged") : tr("was closed without being merged");
    const QString name = pendingPane_->name();
    if (const PaneStatusMonitor* monitor = pendingPane_->statusLineMonitor()) {
        if (monitor->currentData() && monitor->currentData()->pr) {
            const PullRequest& pr = *monitor->currentData()->pr;
            // Names the pull request itself: shown as it is, not looked up for translation.
            // One multi-argument pass, so a "%1" inside a title stays text.
            return QStringLiteral("PR #%1 \"%2\" for pane \"%3\" %4. What would you like to do?")
                .arg(QString::number(pr.number), pr.title, name, verb);
        }
    }
    return tr("The PR for pane \"%1\" %2. What would you like to do?").arg(name, verb);
}

void PRResolutionAlert::closePane()
{
    if (!pendingPane_ || !pendingTab_)
        return;
    const std::shared_ptr<Pane> pane = std::exchange(pendingPane_, nullptr);
    const std::shared_ptr<Tab> tab = std::exchange(pendingTab_, nullptr);
    appState_.clearNotification(pane->id());
    closePane_(tab, pane);
}

void PRResolutionAlert::closePaneAndCleanUpWorktree()
{
    if (!pendingPane_ || !pendingTab_)
        return;
    const std::shared_ptr<Pane> pane = pendingPane_;
    const std::shared_ptr<Tab> tab = pendingTab_;
    closePane();
    cleanUp_(tab, pane);
}

void PRResolutionAlert::cancel()
{
    if (pendingPane_ && pendingTab_) {
        appState_.focusPane(pendingTab_->id(), pendingPane_->id());
        appState_.clearNotification(pendingPane_->id());
    }
    pendingPane_.reset();
    pendingTab_.reset();
}

} // namespace zenquil
