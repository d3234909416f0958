/*
 * Changes a pane's scrollback limit and asks first when the change would shorten the history. Menu
 * presets and the custom sheet can both go through requestScrollbackChange, which compares
 * effective line counts and either applies the limit at once or parks it in pendingScrollback_
 * until the warning is answered. Applying sets the pane's override and saves the session.
 */
#include "Views/Panes/PaneScrollbackFlow.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/WorkspaceServices.h"
#include "Views/AlertBox.h"
#include "Views/Panes/CustomScrollbackSheet.h"
#include "Views/Panes/PaneContextMenuHost.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace zenquil {

PaneScrollbackFlow::PaneScrollbackFlow(Pane& pane, AppState& appState, AppSettings& appSettings,
                                       QWidget* sheetParent, QObject* parent)
    : QObject(parent)
    , pane_(&pane)
    , appState_(&appState)
    , appSettings_(&appSettings)
    , sheetParent_(sheetParent)
{
}

// Gives one flow per pane and owner, so repeated menus share the same pending limit and open
// warning. The owner is the sheet parent, else the host if it is a QObject, else the pane.
PaneScrollbackFlow* PaneScrollbackFlow::forHost(PaneContextMenuHost& host)
{
    Pane& pane = host.pane();
    QWidget* sheetParent = host.sheetParent();
    // The flow must not outlive what it opens its sheets over, nor the pane.
    QObject* owner = sheetParent ? static_cast<QObject*>(sheetParent) : dynamic_cast<QObject*>(&host);
    if (!owner)
        owner = &pane;
    // Flows are direct children of their owner, so the search need not go deeper.
    const QList<PaneScrollbackFlow*> flows = owner->findChildren<PaneScrollbackFlow*>(Qt::FindDirectChildrenOnly);
    for (PaneScrollbackFlow* flow : flows) {
        if (flow->pane() == &pane)
            return flow;
        // A flow whose pane is gone has nothing left to do.
        if (!flow->pane())
            flow->deleteLater();
    }
    return new PaneScrollbackFlow(pane, host.appState(), host.appSettings(), sheetParent, owner);
}

Pane* PaneScrollbackFlow::pane() const
{
    return pane_;
}

QMessageBox* PaneScrollbackFlow::reductionWarning() const
{
    return reductionWarning_;
}

CustomScrollbackSheet* PaneScrollbackFlow::customSheet() const
{
    return customSheet_;
}

void PaneScrollbackFlow::requestScrollbackChange(const std::optional<ScrollbackLimit>& requested)
{
    if (!pane_ || !appSettings_)
        return;
    const ScrollbackLimit& globalDefault = appSettings_->defaultScrollback();
    const qint64 current = ScrollbackLimit::effectiveLines(pane_->scrollbackOverride(), globalDefault);
    // An empty request means no override, so it counts as the global default's lines.
    const qint64 target = ScrollbackLimit::effectiveLines(requested, globalDefault);
    // With 10000 lines now, a request for 5000 asks first, while 10000 or more applies at once. An
    // equal count is still applied, because it can replace an inherited default with a fixed
    // override.
    if (target >= current) {
        applyScrollbackChange(requested);
        return;
    }
    // Stored before the warning is shown. If 1000 is requested while the question about 5000 is
    // open, the answer then applies to 1000.
    pendingScrollback_ = requested;
    showReductionWarning();
}

void PaneScrollbackFlow::applyScrollbackChange(const std::optional<ScrollbackLimit>& limit)
{
    if (!pane_)
        return;
    pane_->setScrollbackOverride(limit);
    if (appState_)
        WorkspaceServices::sessionSaver()->save(*appState_);
}

void PaneScrollbackFlow::openCustomSheet()
{
    if (!pane_ || !appSettings_)
        return;
    const ScrollbackLimit globalDefault = appSettings_->defaultScrollback();
    // Without an override the sheet starts from the default as a finite number: a default of 5000
    // lines gives a draft of 5000.
    const std::optional<ScrollbackLimit> draft =
        pane_->scrollbackOverride() ? pane_->scrollbackOverride()
                                    : std::optional(ScrollbackLimit::finite(globalDefault.effectiveLines()));
    const QString linesText =
        QString::number(ScrollbackLimit::effectiveLines(pane_->scrollbackOverride(), globalDefault));
    // An open sheet holds older values, so it is closed and a new one is built from the current
    // state.
    if (customSheet_)
        customSheet_->reject();
    // The sheet belongs to sheetParent_, not to this flow, so its callback may run after the flow
    // is gone.
    const QPointer<PaneScrollbackFlow> self(this);
    customSheet_ = new CustomScrollbackSheet(
        draft, linesText, globalDefault,
        [self](const std::optional<ScrollbackLimit>& requested) {
            if (self)
                self->requestScrollbackChange(requested);
        },
        sheetParent_);
    customSheet_->open();
}

// Call this only for an answered warning: an empty pending value is a valid request to drop the
// override, so it is applied without a check.
void PaneScrollbackFlow::confirmReduction()
{
    const std::optional<ScrollbackLimit> pending = pendingScrollback_;
    pendingScrollback_.reset();
    applyScrollbackChange(pending);
}

void PaneScrollbackFlow::cancelReduction()
{
    pendingScrollback_.reset();
}

void PaneScrollbackFlow::showReductionWarning()
{
    // A second reduction while the question is open takes over that question.
    if (reductionWarning_)
        return;
    QMessageBox* box = AlertBox::make(sheetParent_);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Reduce Scrollback History?"));
    box->setInformativeText(tr("Oldest retained terminal lines are discarded immediately and cannot be recovered."));
    QPushButton* reduce = box->addButton(tr("Reduce History"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Enter and Escape both lead to Cancel, so lines are discarded only by a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    const QPointer<QPushButton> reduceButton(reduce);
    connect(box, &QMessageBox::finished, this, [this, box, reduceButton] {
        const bool confirmed = reduceButton && box->clickedButton() == reduceButton;
        box->deleteLater();
        // The box lives until the event loop deletes it; clearing the pointer now lets the next
        // reduction ask again.
        reductionWarning_ = nullptr;
        if (confirmed)
            confirmReduction();
        else
            cancelReduction();
    });
    reductionWarning_ = box;
    box->open();
}

} // namespace zenquil
