/*
 * Shows the repository's violations in a filtered table, with the chosen one's context beneath.
 * The repository's signals drive the view: new violations refill the table and the context, and
 * changed errors or truncation redo the banners. Typing in the filter refills the table alone. A
 * click goes through select, which marks the row in the model and rebuilds the context. The
 * selection is kept as an id, not a row number, so it survives refills and filtering. build has to
 * run before any update method, since these use the widgets it makes.
 */
#include "Views/Dashboards/InvariantDashboardView.h"

#include "Platform/AppEvents.h"
#include "Platform/Tracing/TraceFileReader.h"
#include "Services/Dashboards/InvariantRepository.h"
#include "Services/Dashboards/UnicodeScalarOrder.h"
#include "Views/Dashboards/DashboardWidgets.h"
#include "Views/Dashboards/InvariantTableModel.h"
#include "Views/Fonts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zenquil {

namespace {

constexpr int kTableMinimumWidth = 900;
// descriptionWidth subtracts this number, while layOutColumns sizes the columns from
// InvariantTableModel::kFixedColumnWidths; a change to either calls for a look at the other.
constexpr int kFixedColumnsWidth = 740;
constexpr int kTableMargin = 48;
constexpr int kDescriptionMinimumWidth = 200;
// Used by both the cell delegate and the header's style sheet, so that titles and cell text start
// at the same inset.
constexpr int kCellLeadingPadding = 16;
constexpr int kRowHeight = 36;

// Cells on the row background with their text inset from the leading edge; only the
// description is held to one line.
class InvariantCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view draws its cells with one painter, so the font and pen set here must not leak
        // into the next cell.
        painter->save();
        // The base class's paint is not called: the row colour comes from the model alone, and no
        // hover, focus or selection look is added. A translucent colour blends with the viewport's
        // fill.
        painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            const QRect area = option.rect.adjusted(kCellLeadingPadding, 0, 0, 0);
            painter->setFont(option.font);
            painter->setPen(Theme::primaryLabel());
            // The description is cut with an ellipsis at the width left after the inset; text in
            // the other columns wraps at words inside the fixed row height.
            if (index.column() == InvariantTableModel::DescriptionColumn)
                painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                                  option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
            else
                painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
        }
        painter->restore();
    }
};

// A banner starts empty and hidden; updateBanners decides when it appears.
QLabel* banner(const QString& objectName, const QColor& colour, QWidget* parent)
{
    QLabel* label = DashboardWidgets::label(QString(), Fonts::font(TextStyle::Caption), colour, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setContentsMargins(8, 8, 8, 8);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->hide();
    return label;
}

} // namespace

// The repository is made without a parent here; the constructor this one delegates to adopts it.
InvariantDashboardView::InvariantDashboardView(const QString& directory, QWidget* parent)
    : InvariantDashboardView(new InvariantRepository(directory), parent)
{
}

InvariantDashboardView::InvariantDashboardView(InvariantRepository* repository, QWidget* parent)
    : QWidget(parent)
    , repository_(repository)
{
    // Deleted with the view, after the view's own destructor.
    repository_->setParent(this);
    // Comes before the connections and the first updates, which all reach into the widgets made
    // here.
    build();
    // The context is redone too, because the new list may have lost or regained the selected
    // violation.
    connect(repository_, &InvariantRepository::violationsChanged, this, [this] {
        updateTable();
        updateContext();
    });
    connect(repository_, &InvariantRepository::writerErrorChanged, this, &InvariantDashboardView::updateBanners);
    connect(repository_, &InvariantRepository::watcherErrorChanged, this, &InvariantDashboardView::updateBanners);
    connect(repository_, &InvariantRepository::truncatedChanged, this, &InvariantDashboardView::updateBanners);
    // AppEvents is shared and can outlive this view; passing this as the context object ends the
    // connection when the view is destroyed. A hidden view ignores the event, as showEvent starts
    // the repository at the next appearance.
    connect(&AppEvents::shared(), &AppEvents::invariantReporterDidChange, this, [this] {
        // A new watcher too, not just a read: the reporter may have made the log anew.
        if (isVisible())
            repository_->start();
    });
    // Brings the widgets in line with what the repository holds now, without waiting for a first
    // signal.
    updateTable();
    updateBanners();
    updateContext();
}

void InvariantDashboardView::build()
{
    setObjectName(QStringLiteral("invariant-dashboard-content"));
    setMinimumSize(900, 600);
    DashboardWidgets::fill(this, Theme::content());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QWidget(this);
    DashboardWidgets::fill(titleRow, Theme::chrome());
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(24, 8, 24, 10);
    QFont titleFont = Fonts::font(TextStyle::Body);
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::Bold);
    QLabel* title = DashboardWidgets::label(QStringLiteral("Invariant Dashboard"), titleFont, Theme::primaryLabel(), titleRow);
    title->setObjectName(QStringLiteral("invariant-dashboard-title"));
    titleLayout->addWidget(title);
    titleLayout->addStretch(1);
    column->addWidget(titleRow);

    auto* toolbar = new QWidget(this);
    DashboardWidgets::fill(toolbar, Theme::chrome());
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(8);
    filterField_ = new QLineEdit(toolbar);
    filterField_->setObjectName(QStringLiteral("invariant-dashboard-filter-field"));
    filterField_->setPlaceholderText(QStringLiteral("Filter violations..."));
    filterField_->setFixedWidth(240);
    connect(filterField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Stored before the refill, because updateTable reads the filter from this field and not
        // from the line edit.
        filter_ = text;
        updateTable();
    });
    bar->addWidget(filterField_);
    bar->addStretch(1);
    refreshButton_ = new QToolButton(toolbar);
    refreshButton_->setObjectName(QStringLiteral("invariant-dashboard-refresh-button"));
    refreshButton_->setAutoRaise(true);
    refreshButton_->setIcon(SymbolIcon::icon(u"arrow.clockwise", Theme::primaryLabel()));
    refreshButton_->setAccessibleName(QStringLiteral("Refresh"));
    connect(refreshButton_, &QToolButton::clicked, this, [this] { repository_->refresh(); });
    bar->addWidget(refreshButton_);
    column->addWidget(toolbar);

    writerBanner_ = banner(QStringLiteral("invariant-dashboard-writer-error-banner"), Theme::systemRed(), this);
    column->addWidget(writerBanner_);
    watcherBanner_ = banner(QStringLiteral("invariant-dashboard-watcher-error-banner"), Theme::secondaryLabel(), this);
    column->addWidget(watcherBanner_);
    truncatedBanner_ = banner(QStringLiteral("invariant-dashboard-truncated-banner"), Theme::secondaryLabel(), this);
    // The limit is in bytes, and 1048576 is 1024 * 1024, so 8388608 bytes would read as 8 MiB. The
    // text is set just once; updateBanners only shows or hides it.
    truncatedBanner_->setText(QStringLiteral("The invariant log is large: only its newest %1 MiB are shown.")
                                  .arg(TraceFileReader::kMaxReadBytes / 1048576));
    column->addWidget(truncatedBanner_);

    model_ = new InvariantTableModel(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("invariant-dashboard-table"));
    table_->setModel(model_);
    // QTableView does not take ownership of a delegate, so the table is made its parent.
    table_->setItemDelegate(new InvariantCellDelegate(table_));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setShowGrid(false);
    // The chosen row is coloured by the model from its id, so the view's own selection is switched
    // off.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    // The description is the last column, so it also takes up any width the other columns leave
    // free.
    header->setStretchLastSection(true);
    // Lifts the style's minimum, which could otherwise widen a narrow column beyond the width
    // layOutColumns gives it.
    header->setMinimumSectionSize(0);
    header->setFixedHeight(40);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    QFont headerFont = Fonts::font(TextStyle::Body);
    headerFont.setPixelSize(11);
    headerFont.setWeight(Fonts::kSemibold);
    header->setFont(headerFont);
    // The first arg call fills %1 and %2 together with the two colour names, and the second fills
    // %3 with the padding.
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none; "
                                         "border-bottom: 1px solid rgba(255,255,255,26); padding-left: %3px; }")
                              .arg(Theme::sidebar().name(), Theme::primaryLabel().name())
                              .arg(kCellLeadingPadding));
    DashboardWidgets::fill(table_->viewport(), Theme::content());
    // The whole row answers a click, the empty space at its end included.
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // The model answers this role with the row's id in whichever column was clicked.
        select(index.data(InvariantTableModel::ViolationIDRole).toUuid());
    });
    // The table's own resizes lead to new column widths through eventFilter.
    table_->installEventFilter(this);
    column->addWidget(table_, 1);

    // A child of the viewport outside any layout, so it lies over the cells and its geometry must
    // be set by hand, in updateTable and on each viewport resize.
    emptyState_ = new QWidget(table_->viewport());
    emptyState_->setObjectName(QStringLiteral("invariant-dashboard-empty-state"));
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(DashboardWidgets::symbol(QStringLiteral("exclamationmark.triangle"), 36, Theme::quaternaryLabel(), emptyState_),
                     0, Qt::AlignHCenter);
    empty->addWidget(DashboardWidgets::label(QStringLiteral("No invariant violations recorded."),
                                             Fonts::font(TextStyle::Subheadline), Theme::secondaryLabel(), emptyState_),
                     0, Qt::AlignHCenter);
    empty->addStretch(1);
    // Installed only once emptyState_ exists, because eventFilter resizes that widget without a
    // null check.
    table_->viewport()->installEventFilter(this);

    column->addWidget(DashboardWidgets::divider(Qt::Horizontal, this));

    emptyDetail_ = DashboardWidgets::label(QStringLiteral("Select a violation to inspect its context."),
                                           Fonts::font(TextStyle::Caption), Theme::secondaryLabel(), this);
    emptyDetail_->setObjectName(QStringLiteral("invariant-dashboard-empty-detail"));
    emptyDetail_->setAlignment(Qt::AlignCenter);
    emptyDetail_->setFixedHeight(60);
    column->addWidget(emptyDetail_);

    // Shares the bottom of the window with emptyDetail_; updateContext shows one and hides the
    // other.
    context_ = new QScrollArea(this);
    context_->setObjectName(QStringLiteral("invariant-dashboard-context"));
    context_->setFrameShape(QFrame::NoFrame);
    context_->setWidgetResizable(true);
    context_->setFixedHeight(130);
    DashboardWidgets::fill(context_->viewport(), Theme::content());
    column->addWidget(context_);
    layOutColumns();
}

QList<InvariantViolation> InvariantDashboardView::filtered(const QList<InvariantViolation>& violations, const QString& filter)
{
    if (filter.isEmpty())
        return violations;
    QList<InvariantViolation> result;
    for (const InvariantViolation& v : violations) {
        // One matching field is enough: "net" finds an integration called "Network", while "net "
        // with a blank at its end does not. The order of the list is kept.
        if (v.invariantID.contains(filter, Qt::CaseInsensitive) || v.integration.contains(filter, Qt::CaseInsensitive)
            || v.description.contains(filter, Qt::CaseInsensitive))
            result.append(v);
    }
    return result;
}

int InvariantDashboardView::descriptionWidth(int tableWidth)
{
    const int width = std::max(tableWidth, kTableMinimumWidth);
    // A table 1200 wide gives 1200 - 740 - 48 = 412. At 900 or less the sum is 112, which is
    // raised to 200; the minimum stops mattering at 988.
    return std::max(width - kFixedColumnsWidth - kTableMargin, kDescriptionMinimumWidth);
}

QStringList InvariantDashboardView::contextLines(const InvariantViolation& violation)
{
    QStringList keys = violation.context.keys();
    // QString's own order compares UTF-16 units, which puts a character above U+FFFF, stored as
    // surrogates from 0xD800, ahead of one at U+E000. Sorting by code point avoids that.
    std::sort(keys.begin(), keys.end(), UnicodeScalarOrder::less);
    QStringList result;
    for (const QString& key : keys)
        result.append(key + u'=' + violation.context.value(key));
    return result;
}

QList<InvariantViolation> InvariantDashboardView::filteredViolations() const
{
    return filtered(repository_->violations(), filter_);
}

std::optional<InvariantViolation> InvariantDashboardView::selectedViolation() const
{
    // Nothing is returned either when no violation was chosen or when the chosen id is no longer
    // in the list. The id itself is kept, so the context comes back if the violation does.
    if (!selectedID_)
        return std::nullopt;
    // The full list: a violation the filter hides keeps its context on show.
    for (const InvariantViolation& v : repository_->violations()) {
        if (v.id == *selectedID_)
            return v;
    }
    return std::nullopt;
}

void InvariantDashboardView::select(const QUuid& id)
{
    // An empty selection equals no id, so the first click always passes. A second click on the
    // same row changes nothing; it does not clear the selection.
    if (selectedID_ == id)
        return;
    selectedID_ = id;
    model_->setSelectedID(selectedID_);
    updateContext();
}

void InvariantDashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once per appearance, on the next turn (not while the window is still being shown).
    if (!event->spontaneous())
        QMetaObject::invokeMethod(this, [this] { repository_->start(); }, Qt::QueuedConnection);
}

bool InvariantDashboardView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == table_)
            layOutColumns();
        else if (watched == table_->viewport())
            emptyState_->setGeometry(table_->viewport()->rect());
    }
    // The resize is only observed here, so the table and its viewport still handle it themselves.
    return QWidget::eventFilter(watched, event);
}

void InvariantDashboardView::layOutColumns()
{
    QHeaderView* header = table_->horizontalHeader();
    // Relies on the description being the last column and on kFixedColumnWidths having an entry
    // for each column before it.
    for (int column = 0; column < InvariantTableModel::DescriptionColumn; ++column)
        header->resizeSection(column, InvariantTableModel::kFixedColumnWidths[column]);
    header->resizeSection(InvariantTableModel::DescriptionColumn, descriptionWidth(table_->width()));
}

void InvariantDashboardView::updateTable()
{
    QList<InvariantViolation> shown = filteredViolations();
    // Has to be read before the list is moved into the model below, which leaves nothing
    // dependable in it.
    emptyState_->setVisible(shown.isEmpty());
    emptyState_->setGeometry(table_->viewport()->rect());
    model_->setSelectedID(selectedID_);
    model_->setViolations(std::move(shown));
    layOutColumns();
}

void InvariantDashboardView::updateBanners()
{
    const std::optional<QString>& writer = repository_->writerError();
    writerBanner_->setVisible(writer.has_value());
    // The writer's error gets a prefix, while the watcher's is shown as it stands. Without an
    // error the text is emptied as well as hidden.
    writerBanner_->setText(writer ? QStringLiteral("Invariant log write failed: ") + *writer : QString());
    const std::optional<QString>& watcher = repository_->watcherError();
    watcherBanner_->setVisible(watcher.has_value());
    watcherBanner_->setText(watcher.value_or(QString()));
    truncatedBanner_->setVisible(repository_->truncated());
}

void InvariantDashboardView::updateContext()
{
    const std::optional<InvariantViolation> selected = selectedViolation();
    emptyDetail_->setVisible(!selected);
    context_->setVisible(selected.has_value());
    // The previous content stays inside the hidden scroll area until another violation is shown.
    if (!selected)
        return;
    // Has no parent until setWidget hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    DashboardWidgets::fill(content, Theme::content());
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(6);
    stack->addWidget(DashboardWidgets::label(QStringLiteral("Context"), Fonts::font(TextStyle::Headline),
                                             Theme::primaryLabel(), content));
    for (const QString& line : contextLines(*selected)) {
        QLabel* label = DashboardWidgets::label(line, Fonts::monospaced(Fonts::pixelSize(TextStyle::Caption)),
                                                Theme::primaryLabel(), content);
        label->setObjectName(QStringLiteral("invariant-dashboard-context-line"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(label);
    }
    stack->addStretch(1);
    // setWidget would delete the old content at once. Taking it out first and using deleteLater
    // puts that off until control returns to the event loop, in case one of its labels is still
    // handling an event.
    if (QWidget* old = context_->takeWidget())
        old->deleteLater();
    // Called last because QScrollArea expects the widget's layout to be in place by then.
    context_->setWidget(content);
}

} // namespace zenquil
