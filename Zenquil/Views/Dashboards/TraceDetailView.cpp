/*
 * Shows a single trace as a toolbar above a vertical splitter. A click in the waterfall reaches
 * selectSpan(), which copies the span, marks it in the waterfall and shows it in a panel below.
 * setTrace() replaces the summary and the waterfall's spans and then refreshes the toolbar. The
 * back button only emits backRequested(); leaving the view is up to the receiver.
 */
#include "Views/Dashboards/TraceDetailView.h"

#include "Views/Dashboards/DashboardWidgets.h"
#include "Views/TruncatingLabel.h"
#include "Views/Dashboards/SpanDetailView.h"
#include "Views/Dashboards/TraceListView.h"
#include "Views/Dashboards/TraceWaterfallView.h"
#include "Views/Fonts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

TraceDetailView::TraceDetailView(const TraceSummary& summary, const QList<StoredSpan>& spans, QWidget* parent)
    : QWidget(parent)
    , summary_(summary)
{
    setObjectName(QStringLiteral("trace-dashboard-trace-detail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    DashboardWidgets::fill(toolbar, Theme::controlBackground());
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(16, 8, 16, 8);
    bar->setSpacing(8);

    auto* back = new QToolButton(toolbar);
    back->setObjectName(QStringLiteral("trace-detail-back-button"));
    back->setAutoRaise(true);
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setIcon(SymbolIcon::icon(u"chevron.left", Theme::accent()));
    back->setIconSize(QSize(11, 11));
    back->setText(QStringLiteral("Traces"));
    QFont backFont = back->font();
    backFont.setPixelSize(12);
    back->setFont(backFont);
    DashboardWidgets::setTextColour(back, Theme::accent());
    QPalette backPalette = back->palette();
    // Qt's common styles draw a tool button's text in the ButtonText role, so the accent colour
    // has to be set there to show.
    backPalette.setColor(QPalette::ButtonText, Theme::accent());
    back->setPalette(backPalette);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, &TraceDetailView::backRequested);
    bar->addWidget(back);

    auto* separator = DashboardWidgets::divider(Qt::Vertical, toolbar);
    separator->setFixedHeight(14);
    bar->addWidget(separator);

    rootName_ = new TruncatingLabel(Qt::ElideRight, toolbar);
    rootName_->setObjectName(QStringLiteral("trace-dashboard-detail-root-name"));
    rootName_->setFont(DashboardWidgets::mono(12, Fonts::kSemibold));
    DashboardWidgets::setTextColour(rootName_, Theme::primaryLabel());
    bar->addWidget(rootName_, 1);

    // This label and the duration start out empty; updateToolbar() fills them at the end of the
    // constructor.
    spanCount_ = DashboardWidgets::label(QString(), Fonts::font(TextStyle::Caption), Theme::secondaryLabel(), toolbar);
    spanCount_->setObjectName(QStringLiteral("trace-dashboard-detail-span-count"));
    bar->addWidget(spanCount_);
    duration_ = DashboardWidgets::label(QString(), DashboardWidgets::mono(11), Theme::secondaryLabel(), toolbar);
    duration_->setObjectName(QStringLiteral("trace-dashboard-detail-trace-duration"));
    bar->addWidget(duration_);
    column->addWidget(toolbar);
    column->addWidget(DashboardWidgets::divider(Qt::Horizontal, this));

    split_ = new QSplitter(Qt::Vertical, this);
    // Keeps either part from being dragged down to nothing, so the minimum heights of 200 and 120
    // hold.
    split_->setChildrenCollapsible(false);
    waterfall_ = new TraceWaterfallView(split_);
    waterfall_->setMinimumHeight(200);
    waterfall_->setSpans(spans);
    split_->addWidget(waterfall_);
    connect(waterfall_, &TraceWaterfallView::spanClicked, this, &TraceDetailView::selectSpan);
    column->addWidget(split_, 1);

    // Has to come after the root name, span count and duration labels are made, since it writes to
    // all three without a null test.
    updateToolbar();
}

void TraceDetailView::setTrace(const TraceSummary& summary, const QList<StoredSpan>& spans)
{
    // Stored before updateToolbar(), which takes its texts from summary_ and not from an argument.
    summary_ = summary;
    waterfall_->setSpans(spans);
    updateToolbar();
}

void TraceDetailView::selectSpan(const StoredSpan& span)
{
    selectedSpan_ = span;
    waterfall_->setSelectedSpan(selectedSpan_);
    // The first selection creates the panel and adds it as the splitter's second part, under the
    // waterfall. Later selections only hand it another span, so a height the user has dragged is
    // kept.
    if (!spanDetail_) {
        spanDetail_ = new SpanDetailView(span, split_);
        spanDetail_->setMinimumHeight(120);
        // Together with the minimum this holds the panel between 120 and 240 pixels; further
        // height goes to the waterfall.
        spanDetail_->setMaximumHeight(240);
        split_->addWidget(spanDetail_);
    } else {
        spanDetail_->setSpan(span);
    }
}

// 999 gives "999ms", 1000 gives "1.00s" and 1234 gives "1.23s". There is no step to minutes: 59999
// rounds to "60.00s".
QString TraceDetailView::durationLabel(qint64 ms)
{
    if (ms > 999)
        return QString::number(double(ms) / 1000.0, 'f', 2) + u's';
    return QString::number(ms) + QStringLiteral("ms");
}

void TraceDetailView::updateToolbar()
{
    rootName_->setFullText(summary_.rootName);
    spanCount_->setText(TraceListView::spanCountText(summary_.spanCount));
    // A duration of zero or less hides the label altogether, where the row in the trace list shows
    // a dash for zero.
    const bool showsDuration = summary_.durationMs >= 1;
    duration_->setText(showsDuration ? durationLabel(summary_.durationMs) : QString());
    duration_->setVisible(showsDuration);
}

} // namespace zenquil
