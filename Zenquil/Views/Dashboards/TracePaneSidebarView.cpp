/*
 * Lists the repository's panes under their tab headings, or shows a hint when there are no tabs.
 * Every tabsChanged signal leads to rebuild(), which throws away all rows and makes new ones from
 * the repository's current tabs. The selection is kept apart from the rows as a pane id, and
 * updateSelection() copies it onto the row buttons after each rebuild and each change by the
 * caller. A click is only reported through paneSelected; it does not alter the stored id.
 */
#include "Views/Dashboards/TracePaneSidebarView.h"

#include "Services/Dashboards/TraceRepository.h"
#include "Views/Dashboards/DashboardWidgets.h"
#include "Views/Fonts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// One pane: its name shortened in the middle, on the selection blue while selected.
class PaneRowButton : public QAbstractButton {
public:
    PaneRowButton(TracePane pane, QWidget* parent)
        : QAbstractButton(parent)
        , pane_(std::move(pane))
    {
        setObjectName(QStringLiteral("trace-dashboard-pane-row"));
        setCheckable(true);
        setAccessibleName(pane_.name);
        setFont(DashboardWidgets::mono(12));
        setFixedHeight(40);
        // Ignored lets the layout make the row narrower than its name or its size hint;
        // shownName() then shortens the text to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    const TracePane& pane() const { return pane_; }
    // The name as drawn at the current width.
    QString shownName() const
    {
        // The 24 is the 12 pixel inset that paintEvent() leaves on either side, so the two must
        // change together: a row 200 wide gives the name 176. The lower bound of 0 covers rows
        // narrower than their insets.
        return QFontMetrics(font()).elidedText(pane_.name, Qt::ElideMiddle, std::max(width() - 24, 0));
    }

    QSize sizeHint() const override { return {120, 40}; }

protected:
    // QAbstractButton draws nothing of its own, so the selected background and the name both come
    // from here.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(path, Theme::selectedBlue());
        }
        painter.setPen(isChecked() ? QColor(Qt::white) : Theme::primaryLabel());
        painter.setFont(font());
        painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, shownName());
    }

private:
    TracePane pane_;
};

} // namespace

TracePaneSidebarView::TracePaneSidebarView(TraceRepository& repository, QWidget* parent)
    : QWidget(parent)
    , repository_(&repository)
{
    setObjectName(QStringLiteral("trace-dashboard-sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->addWidget(DashboardWidgets::label(QStringLiteral("Panes"), Fonts::font(TextStyle::Headline), Theme::primaryLabel(), toolbar));
    bar->addStretch(1);
    auto* refresh = new QToolButton(toolbar);
    refresh->setObjectName(QStringLiteral("trace-dashboard-refresh-button"));
    refresh->setAutoRaise(true);
    refresh->setIcon(SymbolIcon::icon(u"arrow.clockwise", Theme::primaryLabel()));
    refresh->setIconSize(QSize(12, 12));
    refresh->setToolTip(QStringLiteral("Refresh pane list"));
    refresh->setAccessibleName(QStringLiteral("Refresh pane list"));
    // The repository is held by a QPointer because it is not owned here and may be destroyed
    // first; the click then does nothing.
    connect(refresh, &QToolButton::clicked, this, [this] {
        if (repository_)
            repository_->refresh();
    });
    bar->addWidget(refresh);
    column->addWidget(toolbar);
    column->addWidget(DashboardWidgets::divider(Qt::Horizontal, this));

    list_ = new QScrollArea(this);
    list_->setObjectName(QStringLiteral("trace-dashboard-sidebar-list"));
    list_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. With horizontal scrolling off, long pane names are
    // shortened instead of running out of view.
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    column->addWidget(list_, 1);

    emptyState_ = new QWidget(this);
    emptyState_->setObjectName(QStringLiteral("trace-dashboard-sidebar-empty-state"));
    auto* empty = new QVBoxLayout(emptyState_);
    const int standard = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    empty->setContentsMargins(standard, standard, standard, standard);
    empty->setSpacing(8);
    empty->addStretch(1);
    empty->addWidget(DashboardWidgets::symbol(QStringLiteral("tray"), 28, Theme::quaternaryLabel(), emptyState_), 0,
                     Qt::AlignHCenter);
    empty->addWidget(DashboardWidgets::label(QStringLiteral("No trace files found."), Fonts::font(TextStyle::Caption),
                                             Theme::secondaryLabel(), emptyState_),
                     0, Qt::AlignHCenter);
    QLabel* hint = DashboardWidgets::label(QStringLiteral("Turn on Debug Mode in Settings → Debug, then use the app."),
                                           Fonts::font(TextStyle::Caption2), Theme::tertiaryLabel(), emptyState_);
    // Lets the sentence break over several lines, so it does not force a minimum width on the
    // sidebar.
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    empty->addWidget(hint);
    empty->addStretch(1);
    column->addWidget(emptyState_, 1);

    // The signal only announces later changes, so the first fill is done by hand below. That call
    // has to stay last, since rebuild() uses both list_ and emptyState_.
    connect(&repository, &TraceRepository::tabsChanged, this, &TracePaneSidebarView::rebuild);
    rebuild();
}

void TracePaneSidebarView::setSelectedPaneID(const std::optional<QString>& paneID)
{
    selectedPaneID_ = paneID;
    updateSelection();
}

void TracePaneSidebarView::rebuild()
{
    const QList<TraceTab> tabs = repository_ ? repository_->tabs() : QList<TraceTab>();
    // Both widgets have stretch 1 in the column. Exactly one is visible at a time, and it takes
    // all the height under the toolbar.
    list_->setVisible(!tabs.isEmpty());
    emptyState_->setVisible(tabs.isEmpty());

    // Created without a parent because setWidget() below takes ownership of it.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (const TraceTab& tab : tabs) {
        QLabel* heading = DashboardWidgets::label(tab.name, DashboardWidgets::mono(11, Fonts::kSemibold),
                                                  Theme::secondaryLabel(), content);
        heading->setObjectName(QStringLiteral("trace-dashboard-tab-heading"));
        heading->setContentsMargins(12, 10, 12, 4);
        stack->addWidget(heading);
        for (const TracePane& pane : tab.panes) {
            auto* holder = new QWidget(content);
            auto* inset = new QHBoxLayout(holder);
            inset->setContentsMargins(8, 0, 8, 0);
            auto* row = new PaneRowButton(pane, holder);
            // The lambda holds its own copy of the pane, since the tabs list ends with this
            // method. The row is checkable, so a click has already toggled it when this runs; the
            // next updateSelection() sets the mark from the stored id again.
            connect(row, &QAbstractButton::clicked, this, [this, pane] { emit paneSelected(pane); });
            inset->addWidget(row);
            stack->addWidget(holder);
        }
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading over the
    // viewport.
    stack->addStretch(1);
    // This deletes the previous content with all its rows, so a pointer to a row must not be kept
    // across a rebuild. The new rows start unchecked and need updateSelection() to regain the
    // highlight.
    list_->setWidget(content);
    updateSelection();
}

void TracePaneSidebarView::updateSelection()
{
    if (!list_->widget())
        return;
    // The object name picks out the rows among the other children, and the cast relies on it: only
    // PaneRowButton may carry this name inside the content. The class has no Q_OBJECT macro, so
    // qobject_cast could not tell it apart.
    for (auto* row : list_->widget()->findChildren<QAbstractButton*>(QStringLiteral("trace-dashboard-pane-row"))) {
        const auto* paneRow = static_cast<PaneRowButton*>(row);
        // Without a selected id every row is unchecked. An id that matches no row does the same,
        // but stays stored and takes effect if a later rebuild brings that pane back.
        row->setChecked(selectedPaneID_ && *selectedPaneID_ == paneRow->pane().id);
    }
}

void TracePaneSidebarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel inset centres the 1 pixel outline on the outermost pixels. For a width of 100
    // the path runs from 0.5 to 99.5 and the stroke covers 0 to 100; without it, half the line
    // would be cut off at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, Theme::sidebar());
    painter.setPen(QPen(QColor::fromRgbF(1.0, 1.0, 1.0, 0.12), 1));
    painter.drawPath(path);
}

} // namespace zenquil
