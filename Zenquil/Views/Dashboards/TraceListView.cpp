/*
 * Shows a filter field and a span count above a scrolling table of traces. The view does no
 * filtering itself: typing goes out as filterTextEdited, and the rows change only through
 * setSummaries(), which has rebuildRows() make them all anew. A click on a row is passed on as
 * traceSelected. The span count is set separately by setTotalSpanCount() and is not worked out
 * from the rows, so the two can differ.
 */
#include "Views/Dashboards/TraceListView.h"

#include "Views/Dashboards/DashboardWidgets.h"
#include "Views/Dashboards/TraceListRow.h"
#include "Views/Fonts.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// A width of 0 leaves the label flexible and with its default alignment, as the name column needs.
// A positive width fixes it and aligns it to the right, like the cells below it.
QLabel* headerLabel(const QString& text, int width, QWidget* parent)
{
    QLabel* label = DashboardWidgets::label(text, DashboardWidgets::mono(10, Fonts::kSemibold), Theme::tertiaryLabel(), parent);
    if (width > 0) {
        label->setFixedWidth(width);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    return label;
}

} // namespace

TraceListView::TraceListView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("trace-dashboard-trace-list"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    DashboardWidgets::fill(toolbar, Theme::controlBackground());
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(16, 8, 16, 8);
    bar->setSpacing(8);
    filterField_ = new QLineEdit(toolbar);
    filterField_->setObjectName(QStringLiteral("trace-dashboard-filter-field"));
    filterField_->setPlaceholderText(QStringLiteral("Filter traces\u2026"));
    filterField_->setFixedWidth(220);
    // textEdited fires for the user's changes but not for setText(), so setFilterText() does not
    // send the text back out as an edit.
    connect(filterField_, &QLineEdit::textEdited, this, &TraceListView::filterTextEdited);
    bar->addWidget(filterField_);
    bar->addStretch(1);
    spanCount_ = DashboardWidgets::label(spanCountText(0), Fonts::font(TextStyle::Caption), Theme::secondaryLabel(), toolbar);
    spanCount_->setObjectName(QStringLiteral("trace-dashboard-span-count"));
    bar->addWidget(spanCount_);
    column->addWidget(toolbar);
    column->addWidget(DashboardWidgets::divider(Qt::Horizontal, this));

    list_ = new QScrollArea(this);
    list_->setObjectName(QStringLiteral("trace-dashboard-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DashboardWidgets::fill(list_->viewport(), Theme::paneBackground());
    column->addWidget(list_, 1);

    emptyState_ = new QWidget(this);
    emptyState_->setObjectName(QStringLiteral("trace-dashboard-empty-state"));
    DashboardWidgets::fill(emptyState_, Theme::paneBackground());
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(DashboardWidgets::symbol(QStringLiteral("waveform.path.ecg"), 36, Theme::quaternaryLabel(), emptyState_),
                     0, Qt::AlignHCenter);
    empty->addWidget(DashboardWidgets::label(QStringLiteral("No spans in this pane's file."),
                                             Fonts::font(TextStyle::Subheadline), Theme::secondaryLabel(), emptyState_),
                     0, Qt::AlignHCenter);
    empty->addStretch(1);
    // The list and this widget have the same stretch, but rebuildRows() shows only one of them at
    // a time, and that one gets all the height below the toolbar.
    column->addWidget(emptyState_, 1);

    // With no summaries yet, this puts a new view into its empty state.
    rebuildRows();
}

// There is no test for an equal list: each call replaces all rows, and the list starts at the top
// again.
void TraceListView::setSummaries(const QList<TraceSummary>& summaries)
{
    summaries_ = summaries;
    rebuildRows();
}

void TraceListView::setTotalSpanCount(qsizetype count) { spanCount_->setText(spanCountText(count)); }

void TraceListView::setFilterText(const QString& text)
{
    // Setting a line edit's text moves its cursor to the end. The test keeps the cursor in place
    // when the text just typed is handed back.
    if (filterField_->text() != text)
        filterField_->setText(text);
}

QString TraceListView::filterText() const { return filterField_->text(); }

// Only 1 takes the singular: 0 gives "0 spans". The toolbar of the single trace view uses this
// function too, so both read alike.
QString TraceListView::spanCountText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" span") : QStringLiteral(" spans"));
}

void TraceListView::rebuildRows()
{
    const bool empty = summaries_.isEmpty();
    list_->setVisible(!empty);
    emptyState_->setVisible(empty);

    // Every row at once: lists hold a pane's traces, not millions.
    auto* content = new QWidget;
    DashboardWidgets::fill(content, Theme::paneBackground());
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The header is part of the scrolled content and moves with the rows. Its side margins of 16
    // and zero spacing repeat those of TraceListRow; changing them in one place only would shift
    // the headings off their columns.
    auto* header = new QWidget(content);
    DashboardWidgets::fill(header, Theme::controlBackground());
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 6, 16, 6);
    headerRow->setSpacing(0);
    // The stretch of 1 matches the name label's in each row, so the name column takes the width
    // left by the three fixed ones.
    headerRow->addWidget(headerLabel(QStringLiteral("NAME"), 0, header), 1);
    headerRow->addWidget(headerLabel(QStringLiteral("SPANS"), TraceListRow::kSpansWidth, header));
    headerRow->addWidget(headerLabel(QStringLiteral("DURATION"), TraceListRow::kDurationWidth, header));
    headerRow->addWidget(headerLabel(QStringLiteral("TIME"), TraceListRow::kTimeWidth, header));
    stack->addWidget(header);
    stack->addWidget(DashboardWidgets::divider(Qt::Horizontal, content));

    for (int i = 0; i < summaries_.size(); ++i) {
        // The index also decides the stripe, so striping starts over with each new list: the first
        // row is plain and the second striped.
        auto* row = new TraceListRow(summaries_[i], i, content);
        connect(row, &TraceListRow::clicked, this, &TraceListView::traceSelected);
        stack->addWidget(row);
        // The divider sits in a widget of its own so that it can be indented by 16, the left
        // margin at which the names begin.
        auto* line = new QWidget(content);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(16, 0, 0, 0);
        lineLayout->addWidget(DashboardWidgets::divider(Qt::Horizontal, line));
        stack->addWidget(line);
    }
    // Keeps a few rows together at the top when the viewport is taller than the list.
    stack->addStretch(1);
    // Replaces (and deletes) the previous rows; a row clicked just now is gone only later.
    if (QWidget* old = list_->takeWidget())
        old->deleteLater();
    // The old content was taken out above and is deleted only from the event loop, because a row's
    // click may lead here while its release handler is still running. Left to setWidget(), the old
    // content would be deleted at once. The scroll area now owns the new content.
    list_->setWidget(content);
}

} // namespace zenquil
