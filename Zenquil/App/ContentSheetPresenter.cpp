/*
 * Shows the window's sheets as window-modal dialogs, at most one visible of each kind. Each
 * request stores its pane, if it has one, sets its flag and calls present, which builds the
 * dialog, registers it by kind and opens it without blocking. When the dialog finishes, its entry
 * is removed, its deletion is scheduled and the flag is cleared. The pane has to be stored before
 * present runs, because the building step reads it from the member.
 */
#include "App/ContentSheetPresenter.h"

#include "Views/RefreshPaneSheet.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include <utility>

namespace zenquil {

ContentSheetPresenter::ContentSheetPresenter(AppState& appState, AppSettings& appSettings, QWidget* window,
                                             Options options)
    : appState_(appState)
    , appSettings_(appSettings)
    , window_(window)
    , options_(std::move(options))
{
}

void ContentSheetPresenter::showNewTab()
{
    showingNewTab_ = true;
    present(Sheet::NewTab);
}

void ContentSheetPresenter::setShowOnboarding(bool show)
{
    // Passing false only changes the flag; it does not close a wizard that is on screen.
    showOnboarding_ = show;
    if (show)
        present(Sheet::Onboarding);
}

void ContentSheetPresenter::showRefresh(const std::shared_ptr<Pane>& pane)
{
    paneToRefresh_ = pane;
    showRefreshSheet_ = true;
    present(Sheet::Refresh);
}

void ContentSheetPresenter::showRefreshSettings(const std::shared_ptr<Pane>& pane)
{
    // The same member serves the plain refresh sheet, so the latest request decides the pane for
    // both.
    paneToRefresh_ = pane;
    showRefreshSettingsSheet_ = true;
    present(Sheet::RefreshSettings);
}

void ContentSheetPresenter::showPaneSettings(const std::shared_ptr<Pane>& pane)
{
    paneForSettings_ = pane;
    showPaneSettingsSheet_ = true;
    present(Sheet::PaneSettings);
}

QDialog* ContentSheetPresenter::make(Sheet sheet)
{
    // An unset factory gives null, which present takes as nothing to show.
    const WorkspaceViewFactories& factories = options_.factories;
    switch (sheet) {
    case Sheet::Onboarding:
        return options_.makeOnboardingWizard ? options_.makeOnboardingWizard(appState_, appSettings_, window_) : nullptr;
    case Sheet::NewTab:
        return factories.makeNewTabSheet ? factories.makeNewTabSheet(appState_, appSettings_, window_) : nullptr;
    case Sheet::Refresh: {
        if (!paneToRefresh_)
            return nullptr;
        // The sheet's callbacks hold a guarded pointer, so one that fires after this presenter is
        // gone does nothing.
        QPointer<ContentSheetPresenter> self(this);
        return new RefreshPaneSheet(
            paneToRefresh_,
            [self](Pane& pane) {
                if (self && self->options_.quickRefresh)
                    self->options_.quickRefresh(pane);
            },
            [self](Pane& pane) {
                if (self && self->options_.refreshWithSettings)
                    self->options_.refreshWithSettings(pane);
            },
            window_);
    }
    case Sheet::RefreshSettings:
        if (paneToRefresh_ && factories.makeNewPaneSheet) {
            // The factory takes the tab by reference, so a pane without a tab gets no sheet.
            if (const std::shared_ptr<Tab> tab = paneToRefresh_->tab())
                return factories.makeNewPaneSheet(*tab, paneToRefresh_.get(), appState_, appSettings_, window_);
        }
        return nullptr;
    case Sheet::PaneSettings:
        if (paneForSettings_ && factories.makePaneSettingsSheet)
            return factories.makePaneSettingsSheet(*paneForSettings_, appState_, appSettings_, window_);
        return nullptr;
    }
    return nullptr;
}

void ContentSheetPresenter::present(Sheet sheet)
{
    // A repeated request leaves the visible sheet as it is. An entry that is hidden does not
    // count, and a new dialog takes its place.
    if (QDialog* open = sheets_.value(int(sheet)); open && open->isVisible())
        return;
    QDialog* dialog = make(sheet);
    if (!dialog)
        return;
    // The window flags are passed explicitly because setParent without them would turn the dialog
    // into an embedded child widget.
    if (dialog->parent() != window_)
        dialog->setParent(window_, dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    sheets_.insert(int(sheet), dialog);
    // The comparison protects a newer dialog of the same kind: an older one finishing late must
    // not remove its entry. Deletion is deferred because this runs inside the dialog's own signal.
    connect(dialog, &QDialog::finished, this, [this, sheet, dialog] {
        if (sheets_.value(int(sheet)) == dialog)
            sheets_.remove(int(sheet));
        dialog->deleteLater();
        closed(sheet);
    });
    // open() returns at once, so the cleanup depends on the connection made before it.
    dialog->open();
}

void ContentSheetPresenter::closed(Sheet sheet)
{
    switch (sheet) {
    case Sheet::Onboarding: showOnboarding_ = false; break;
    case Sheet::NewTab: showingNewTab_ = false; break;
    case Sheet::Refresh: showRefreshSheet_ = false; break;
    case Sheet::RefreshSettings: showRefreshSettingsSheet_ = false; break;
    case Sheet::PaneSettings: showPaneSettingsSheet_ = false; break;
    }
}

QDialog* ContentSheetPresenter::presentedSheet(const QString& objectName) const
{
    for (const QPointer<QDialog>& dialog : sheets_) {
        // An entry may hold null if its dialog was deleted without finishing, hence the test
        // before the name is read.
        if (dialog && dialog->objectName() == objectName)
            return dialog;
    }
    return nullptr;
}

} // namespace zenquil
