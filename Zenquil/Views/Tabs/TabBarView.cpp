/*
 * Keeps a row of tab buttons in step with the app state's tab list and shows or hides the update
 * pill beside it. The constructor builds the layout, connects the signals and then runs both
 * update methods once, so the bar is right before any signal arrives. Later, tabsChanged leads to
 * syncTabButtons, which finds reusable buttons by tab id in buttons_ and places them in
 * buttonsLayout_ in tab order. The hash has no order and the layout no ids, so a change to one
 * needs the matching change to the other.
 */
#include "Views/Tabs/TabBarView.h"

#include "Workspace/AppState.h"
#include "Platform/AppEvents.h"
#include "Views/Tabs/TabButtonView.h"
#include "Views/Tabs/UpdateAvailability.h"
#include "Views/Tabs/UpdatePillView.h"
#include "Views/Theme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>

namespace zenquil {

namespace {

// The tab strip: no scroll bars, but a vertical wheel scrolls it sideways, and a right click
// beside the buttons offers the strip's menu.
class TabStripScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    std::function<void(QMenu&)> populateMenu;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        // A horizontal delta wins over a vertical one, so a sideways swipe keeps its own
        // direction.
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        // A usual wheel notch is 120, which makes three single steps: 120 * 20 / 40 = 60 for a
        // step of 20. Multiplying before dividing keeps small touchpad deltas from rounding to
        // zero, and setValue clamps at both ends.
        bar->setValue(bar->value() - steps * bar->singleStep() / 40);
        event->accept();
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (!populateMenu) {
            event->ignore();
            return;
        }
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        populateMenu(*menu);
        // popup returns at once, so the menu has to live on the heap; it deletes itself when
        // closed.
        menu->popup(event->globalPos());
        event->accept();
    }
};

} // namespace

TabBarView::TabBarView(AppState& appState, AppSettings& appSettings, QWidget* parent)
    : TabBarView(appState, appSettings, Options{}, parent)
{
}

TabBarView::TabBarView(AppState& appState, AppSettings& appSettings, Options options, QWidget* parent)
    : QWidget(parent)
    , appState_(appState)
    , appSettings_(appSettings)
    , updateAvailability_(options.updateAvailability)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(background);
    setAutoFillBackground(true);

    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);

    auto* scrollArea = new TabStripScrollArea(this);
    scrollArea->populateMenu = [this](QMenu& menu) { populateContextMenu(menu); };
    scrollArea_ = scrollArea;
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    scrollArea_->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    buttonsLayout_ = new QHBoxLayout(strip);
    buttonsLayout_->setContentsMargins(8, 6, 8, 6);
    buttonsLayout_->setSpacing(4);
    // The stretch stays the last item and pushes the buttons to the left; syncTabButtons inserts
    // in front of it.
    buttonsLayout_->addStretch(1);
    scrollArea_->setWidget(strip);
    bar->addWidget(scrollArea_, 1);

    // The pill stands outside the scrolling strip so it stays in view.
    pillSlot_ = new QWidget(this);
    auto* pillLayout = new QHBoxLayout(pillSlot_);
    pillLayout->setContentsMargins(0, 0, 8, 0);
    pillLayout->setSpacing(0);
    pill_ = new UpdatePillView(options.updateAvailability, std::move(options.showSettingsSection), pillSlot_);
    pillLayout->addWidget(pill_, 0, Qt::AlignVCenter);
    bar->addWidget(pillSlot_, 0, Qt::AlignVCenter);

    if (updateAvailability_) {
        connect(updateAvailability_, &UpdateAvailability::updateAvailableChanged, this,
                &TabBarView::updatePillVisibility);
        // Queued, so the check runs from the event loop after the object is gone; the QPointer is
        // null by then and the pill hides.
        connect(updateAvailability_, &QObject::destroyed, this, &TabBarView::updatePillVisibility,
                Qt::QueuedConnection);
    }
    connect(&appState_, &AppState::tabsChanged, this, &TabBarView::syncTabButtons);

    syncTabButtons();
    updatePillVisibility();
}

TabBarView::~TabBarView() = default;

QList<TabButtonView*> TabBarView::tabButtons() const
{
    QList<TabButtonView*> ordered;
    for (int i = 0; i < buttonsLayout_->count(); ++i) {
        if (auto* button = qobject_cast<TabButtonView*>(buttonsLayout_->itemAt(i)->widget()))
            ordered << button;
    }
    return ordered;
}

bool TabBarView::isUpdatePillShown() const
{
    // isHidden tells the slot's own state; isVisible would also be false while the window itself
    // is not on screen.
    return !pillSlot_->isHidden();
}

void TabBarView::populateContextMenu(QMenu& menu)
{
    menu.addAction(tr("Create Tab"), &menu, [] { emit AppEvents::shared().newTab(); });
}

// Reuses the button of a tab that is still there, so its state survives a reorder. Going from tabs
// A, B, C to C, A drops B's button and puts the other two back at 0 and 1.
void TabBarView::syncTabButtons()
{
    QSet<QUuid> present;
    QList<TabButtonView*> ordered;
    QList<TabButtonView*> stale;
    for (const std::shared_ptr<Tab>& tab : appState_.tabs()) {
        if (present.contains(tab->id()))
            continue; // one button per id
        present.insert(tab->id());
        // A reference into the hash: a new id gets a null entry here, and the assignments below
        // write straight to the map.
        TabButtonView*& button = buttons_[tab->id()];
        if (button && button->tab() != tab) {
            // Another tab object under a known id: the old button would show a tab that is gone.
            stale << button;
            button = nullptr;
        }
        if (!button)
            button = new TabButtonView(tab, appState_, appSettings_, scrollArea_->widget());
        ordered << button;
    }

    for (auto it = buttons_.begin(); it != buttons_.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        stale << it.value();
        it = buttons_.erase(it);
    }
    for (TabButtonView* gone : std::as_const(stale)) {
        buttonsLayout_->removeWidget(gone);
        // Its own close button may still be delivering the click that closed the tab.
        gone->hide();
        // With no parent left to delete it, the button depends on the deleteLater that follows.
        gone->setParent(nullptr);
        gone->deleteLater();
    }

    // All buttons come out first, leaving just the stretch, so the insert positions below count up
    // from 0.
    for (TabButtonView* button : std::as_const(ordered))
        buttonsLayout_->removeWidget(button);
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        buttonsLayout_->insertWidget(int(i), ordered[i]);
        // A child added to a parent that is already visible stays hidden until it is shown.
        ordered[i]->show();
    }
}

void TabBarView::updatePillVisibility()
{
    const bool available = updateAvailability_ && updateAvailability_->updateAvailable();
    pillSlot_->setVisible(available);
}

} // namespace zenquil
