/*
 * Joins the pane browser on the left to the span view on the right by way of the repository. A
 * chosen row ends in choosePane(), which marks the row and asks the repository to select the file;
 * it does not touch the right column. The repository's change signals run updateDetail(), which
 * reads the selection, the spans and the truncated flag afresh. The repository is held by a
 * guarded pointer, so each use after construction tests it first.
 */
#include "Views/Dashboards/TraceDashboardView.h"

#include "Platform/Tracing/TraceFileReader.h"
#include "Services/Dashboards/TraceRepository.h"
#include "Views/Dashboards/DashboardWidgets.h"
#include "Views/Dashboards/TracePaneDetailView.h"
#include "Views/Dashboards/TracePaneSidebarView.h"
#include "Views/Fonts.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zenquil {

TraceDashboardView::TraceDashboardView(TraceRepository& repository, QWidget* parent)
    : QWidget(parent)
    , repository_(&repository)
{
    setObjectName(QStringLiteral("trace-dashboard-content"));
    setMinimumSize(900, 600);
    DashboardWidgets::fill(this, Theme::content());

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* browser = new QWidget(this);
    DashboardWidgets::fill(browser, Theme::chrome());
    auto* browserLayout = new QVBoxLayout(browser);
    browserLayout->setContentsMargins(12, 10, 12, 10);
    sidebar_ = new TracePaneSidebarView(repository, browser);
    sidebar_->setFixedWidth(220);
    browserLayout->addWidget(sidebar_);
    connect(sidebar_, &TracePaneSidebarView::paneSelected, this, &TraceDashboardView::choosePane);
    columns->addWidget(browser);

    rightColumn_ = new QWidget(this);
    auto* right = new QVBoxLayout(rightColumn_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto* header = new QWidget(rightColumn_);
    DashboardWidgets::fill(header, Theme::chrome());
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 8, 24, 10);
    QFont titleFont = Fonts::font(TextStyle::Body);
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::Bold);
    QLabel* title = DashboardWidgets::label(QStringLiteral("Trace Dashboard"), titleFont, Theme::primaryLabel(), header);
    title->setObjectName(QStringLiteral("trace-dashboard-title"));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    right->addWidget(header);
    right->addWidget(DashboardWidgets::divider(Qt::Horizontal, rightColumn_));
    // The figure comes from the reader's own limit, so the note changes along with it; 1048576 is
    // the number of bytes in one MiB.
    truncatedNote_ = DashboardWidgets::label(
        QStringLiteral("This trace file is large: only its newest %1 MiB are shown.")
            .arg(TraceFileReader::kMaxReadBytes / 1048576),
        Fonts::font(TextStyle::Caption), Theme::secondaryLabel(), rightColumn_);
    truncatedNote_->setObjectName(QStringLiteral("trace-dashboard-truncated-note"));
    truncatedNote_->setContentsMargins(24, 6, 24, 6);
    truncatedNote_->hide();
    right->addWidget(truncatedNote_);

    // Sits in the same layout as the pane view that updateDetail() adds later; while hidden it
    // takes up no room there.
    emptyDetail_ = new QWidget(rightColumn_);
    emptyDetail_->setObjectName(QStringLiteral("trace-dashboard-empty-detail"));
    auto* empty = new QVBoxLayout(emptyDetail_);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(DashboardWidgets::symbol(QStringLiteral("waveform.path.ecg"), 36, Theme::quaternaryLabel(), emptyDetail_),
                     0, Qt::AlignHCenter);
    empty->addWidget(DashboardWidgets::label(QStringLiteral("Select a pane to view its spans."),
                                             Fonts::font(TextStyle::Subheadline), Theme::secondaryLabel(), emptyDetail_),
                     0, Qt::AlignHCenter);
    empty->addStretch(1);
    right->addWidget(emptyDetail_, 1);
    columns->addWidget(rightColumn_, 1);

    // All three signals lead to the same full reread, so the order in which they arrive does not
    // decide what is finally shown.
    connect(&repository, &TraceRepository::selectedPaneURLChanged, this, &TraceDashboardView::updateDetail);
    connect(&repository, &TraceRepository::selectedPaneSpansChanged, this, &TraceDashboardView::updateDetail);
    connect(&repository, &TraceRepository::selectedPaneTruncatedChanged, this, &TraceDashboardView::updateDetail);
    // The signals report later changes only. This call picks up a selection the repository already
    // has when the view is built.
    updateDetail();
}

// The sidebar's mark goes by the pane's id, while the repository selects by the file's URL.
// selectedPaneID_ is written only here.
void TraceDashboardView::choosePane(const TracePane& pane)
{
    selectedPaneID_ = pane.id;
    sidebar_->setSelectedPaneID(selectedPaneID_);
    if (repository_)
        repository_->selectPane(pane.fileURL);
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored, and cause no refresh.
void TraceDashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once per appearance, on the next turn (not while the window is still being shown).
    if (!event->spontaneous())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested again because the repository may be destroyed between the queuing of this
                // call and its run. The view itself is the call's context object, so the call is
                // dropped if the view goes first.
                if (repository_)
                    repository_->refresh();
            },
            Qt::QueuedConnection);
}

void TraceDashboardView::updateDetail()
{
    // The flag counts only together with a selected file, so the note stays hidden when nothing is
    // selected.
    truncatedNote_->setVisible(repository_ && repository_->selectedPaneURL() && repository_->selectedPaneTruncated());
    if (!repository_ || !repository_->selectedPaneURL()) {
        emptyDetail_->show();
        return;
    }
    // Made at the first selection and then kept, so later panes refill the same widget. Until then
    // paneDetail() returns null.
    if (!paneDetail_) {
        paneDetail_ = new TracePaneDetailView(rightColumn_);
        rightColumn_->layout()->addWidget(paneDetail_);
    }
    emptyDetail_->hide();
    paneDetail_->setSpans(repository_->selectedPaneSpans());
    paneDetail_->show();
}

} // namespace zenquil
