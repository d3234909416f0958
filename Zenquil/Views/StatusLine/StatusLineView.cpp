#include "Views/StatusLine/StatusLineView.h"

#include "Models/AppSettings.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Models/Profile.h"
#include "Views/TruncatingLabel.h"
#include "Views/Fonts.h"
#include "Views/StatusLine/PullRequestPopover.h"
#include "Views/StatusLine/StatusLineFormatters.h"
#include "Views/StatusLine/StatusDot.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace zenquil {

namespace {

constexpr int kIconSize = 10;
// The strip's padding at either side, above and below, and between its lines.
constexpr int kStripMargin = 8;
constexpr int kStripPadding = 4;
constexpr int kLineSpacing = 4;

// A label shortens, with an ellipsis, only once its value keeps no more than its least.
QLabel* labelText(const QString& text)
{
    auto* label = new TruncatingLabel(Qt::ElideRight);
    label->setObjectName(QStringLiteral("status-line-label"));
    label->setFont(Fonts::font(TextStyle::Caption2));
    const QColor color = Theme::tertiaryLabel();
    label->setProperty("tint", color);
    Theme::setForeground(label, color);
    label->setFullText(text);
    return label;
}

// Cut with an ellipsis when its column is narrow, whole in its tooltip.
QLabel* valueLabel(const QString& text, const QColor& color)
{
    auto* label = new TruncatingLabel(Qt::ElideRight);
    label->setObjectName(QStringLiteral("status-line-value"));
    label->setFont(Fonts::font(TextStyle::Caption));
    label->setProperty("tint", color);
    Theme::setForeground(label, color);
    label->setFullText(text);
    return label;
}

QLabel* circle(const QColor& color, int diameter)
{
    return StatusDot::make(color, diameter, QStringLiteral("status-line-pr-circle"));
}

// The bar's position; a value the bar cannot hold shows as empty or full.
int barPosition(double value)
{
    if (std::isnan(value))
        return 0;
    return int(std::lround(std::clamp(value, 0.0, 100.0)));
}

// A percentage as a short bar of fixed width followed by its text.
QWidget* rateProgress(const StatusLinePercentage& p)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("status-line-rate"));
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const QColor tint = StatusLineFormatters::color(p.color);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("status-line-bar"));
    bar->setRange(0, 100);
    bar->setValue(barPosition(*p.value));
    bar->setTextVisible(false);
    bar->setFixedSize(p.barWidth, 4);
    bar->setProperty("tint", tint);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, tint);
    bar->setPalette(palette);
    layout->addWidget(bar, 0, Qt::AlignVCenter);
    layout->addWidget(valueLabel(p.text, Theme::secondaryLabel()), 0, Qt::AlignVCenter);
    return view;
}

// The pull-request item: its whole rectangle is the click target, drawn as its contents only.
class PlainButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

StatusLineView::StatusLineView(PaneStatusMonitor& monitor, QWidget* parent)
    : QWidget(parent)
    , monitor_(&monitor)
{
    // The pane decides the width: what the items would like never holds it wide.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(&monitor, &PaneStatusMonitor::currentDataChanged, this, &StatusLineView::redraw);
}

StatusLineView::StatusLineView(PaneStatusMonitor& monitor, StatusLineConfig config, std::optional<QString> profileName,
                               QWidget* parent)
    : StatusLineView(monitor, parent)
{
    config_ = std::move(config);
    profileName_ = std::move(profileName);
    redraw();
}

StatusLineView::StatusLineView(Pane& pane, PaneStatusMonitor& monitor, AppSettings& settings, QWidget* parent)
    : StatusLineView(monitor, parent)
{
    pane_ = &pane;
    settings_ = &settings;
    config_ = resolvedConfig(pane.profileID(), settings);
    profileName_ = resolvedProfileName(pane.profileID(), settings.profiles());
    followPaneAndSettings();
    redraw();
}

StatusLineView::~StatusLineView()
{
    // The popover is a separate window: close it with the view.
    if (popover_)
        popover_->hide();
}

StatusLineConfig StatusLineView::resolvedConfig(const std::optional<QUuid>& profileID, const AppSettings& settings)
{
    if (profileID) {
        const QList<Profile>& profiles = settings.profiles();
        const auto it = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const Profile& p) { return p.id == *profileID; });
        if (it != profiles.end() && it->statusLineConfig)
            return *it->statusLineConfig;
    }
    return settings.statusLineConfig();
}

std::optional<QString> StatusLineView::resolvedProfileName(const std::optional<QUuid>& profileID,
                                                           const QList<Profile>& profiles)
{
    if (!profileID)
        return std::nullopt;
    for (const Profile& p : profiles) {
        if (p.id == *profileID)
            return p.name;
    }
    return std::nullopt;
}

void StatusLineView::followPaneAndSettings()
{
    const auto refresh = [this] {
        if (!pane_ || !settings_)
            return;
        const std::optional<QString> name = resolvedProfileName(pane_->profileID(), settings_->profiles());
        const StatusLineConfig config = resolvedConfig(pane_->profileID(), *settings_);
        if (name == profileName_ && config == config_)
            return;
        profileName_ = name;
        config_ = config;
        redraw();
    };
    connect(pane_.data(), &Pane::profileIDChanged, this, refresh);
    connect(settings_.data(), &AppSettings::profilesChanged, this, refresh);
    connect(settings_.data(), &AppSettings::statusLineConfigChanged, this, refresh);
}

void StatusLineView::setConfig(const StatusLineConfig& config)
{
    if (config == config_)
        return;
    config_ = config;
    redraw();
}

void StatusLineView::setProfileName(const std::optional<QString>& name)
{
    if (name == profileName_)
        return;
    profileName_ = name;
    redraw();
}

void StatusLineView::setUrlOpener(UrlOpener opener)
{
    urlOpener_ = std::move(opener);
    if (popover_)
        popover_->setUrlOpener(urlOpener_);
}

QList<StatusLineRow> StatusLineView::nonEmptyRows() const
{
    if (!monitor_)
        return {};
    return config_.visibleRows(monitor_->harness());
}

int StatusLineView::maxRowItemCount() const
{
    int most = 0;
    for (const StatusLineRow& row : nonEmptyRows())
        most = std::max(most, int(row.items.size()));
    return most;
}

void StatusLineView::setVisible(bool visible)
{
    // Shown by its parent while it has nothing to draw: it shows once rows come.
    if (visible && drawnRows_.isEmpty()) {
        hiddenForNoRows_ = true;
        return;
    }
    hiddenForNoRows_ = false;
    QWidget::setVisible(visible);
}

void StatusLineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeRows();
    syncMonitorTask();
}

void StatusLineView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    syncMonitorTask();
}

bool StatusLineView::isStripOnScreen() const { return strip_ && isVisible(); }

void StatusLineView::syncMonitorTask()
{
    if (!isStripOnScreen() || !monitor_) {
        taskFields_.reset();
        return;
    }
    if (taskFields_ && *taskFields_ == config_.customFields)
        return;
    taskFields_ = config_.customFields;
    monitor_->setProfileName(profileName_);
    monitor_->setCustomFields(config_.customFields);
}

void StatusLineView::redraw()
{
    if (strip_) {
        // Detached first so nothing finds the old items; deleted later in case one of them is
        // still delivering an event.
        strip_->hide();
        strip_->setParent(nullptr);
        strip_->deleteLater();
        strip_ = nullptr;
    }
    drawnRows_.clear();
    lineHeight_ = 0;
    prAnchor_ = nullptr;

    const QList<StatusLineRow> rows = nonEmptyRows();
    const std::optional<StatusLineData> data = monitor_ ? monitor_->currentData() : std::nullopt;
    if (!rows.isEmpty()) {
        strip_ = new QWidget(this);
        strip_->setObjectName(QStringLiteral("status-line-row"));
        strip_->setAutoFillBackground(true);
        QPalette palette = strip_->palette();
        palette.setColor(QPalette::Window, Theme::windowBackground());
        strip_->setPalette(palette);
        const int columns = maxRowItemCount();
        for (const StatusLineRow& row : rows) {
            drawnRows_ << makeRow(row, data, columns);
            for (const DrawnItem& item : drawnRows_.last().items)
                lineHeight_ = std::max(lineHeight_, item.view->sizeHint().height());
        }
        placeRows();
        strip_->show();
    }
    // Without rows the strip stays hidden, so no layout gives it room, whatever bound its
    // parent sets (an explicit maximum outweighs any size policy); it shows again with rows.
    if (rows.isEmpty() && !isHidden()) {
        QWidget::setVisible(false);
        hiddenForNoRows_ = true;
        resize(width(), 0);
    } else if (!rows.isEmpty() && hiddenForNoRows_) {
        hiddenForNoRows_ = false;
        QWidget::setVisible(true);
    }
    updateGeometry();
    updatePopover(data);
    syncMonitorTask();
}

StatusLineView::DrawnRow StatusLineView::makeRow(const StatusLineRow& row, const std::optional<StatusLineData>& data,
                                                 int columns)
{
    DrawnRow drawn;
    drawn.line = new QWidget(strip_);
    drawn.line->setObjectName(QStringLiteral("status-line-line"));
    drawn.line->setProperty("rowID", row.id);
    const bool equalColumns = config_.rowAlignment != RowAlignment::Leading;
    if (equalColumns) {
        // Every row has the same columns, so items line up across rows; short rows keep
        // theirs empty.
        for (int i = 0; i < columns; ++i) {
            auto* cell = new QWidget(drawn.line);
            cell->setObjectName(QStringLiteral("status-line-column"));
            drawn.columns << cell;
        }
    }
    for (qsizetype i = 0; i < row.items.size(); ++i) {
        QWidget* view = makeItem(row.items[i], data);
        view->setParent(equalColumns ? drawn.columns[i] : drawn.line);
        drawn.items << measured(view);
    }
    return drawn;
}

StatusLineView::DrawnItem StatusLineView::measured(QWidget* view) const
{
    // Measured as it will be drawn: the style's polish may change its size.
    view->ensurePolished();
    for (QWidget* child : view->findChildren<QWidget*>())
        child->ensurePolished();
    DrawnItem item;
    item.view = view;
    item.label = view->findChild<QWidget*>(QStringLiteral("status-line-label"), Qt::FindDirectChildrenOnly);
    // The value is the item's last part (see makeItem).
    QLayout* parts = view->layout();
    item.value = parts->itemAt(parts->count() - 1)->widget();
    item.labelWhole = item.label ? item.label->sizeHint().width() : 0;
    item.labelLeast = std::min(item.labelWhole, kMinLabelWidth);
    item.valueWhole = item.value->sizeHint().width();
    // Only the value's text shortens; a bar or a dot beside it keeps its size.
    const auto* text = qobject_cast<const QLabel*>(item.value);
    if (!text || text->objectName() != u"status-line-value")
        text = item.value->findChild<QLabel*>(QStringLiteral("status-line-value"));
    const int textWhole = text ? text->sizeHint().width() : 0;
    item.valueLeast = item.valueWhole - textWhole + std::min(textWhole, kMinValueWidth);
    item.fixed = std::max(0, view->sizeHint().width() - item.labelWhole - item.valueWhole);
    return item;
}

int StatusLineView::heightOf(int rows) const
{
    if (rows <= 0)
        return 0;
    return 2 * kStripPadding + rows * lineHeight_ + (rows - 1) * kLineSpacing;
}

int StatusLineView::rowsFitting(int height) const
{
    if (drawnRows_.isEmpty())
        return 0;
    const int fitting = (height - 2 * kStripPadding + kLineSpacing) / (lineHeight_ + kLineSpacing);
    return std::clamp(fitting, 0, int(drawnRows_.size()));
}

QSize StatusLineView::sizeHint() const
{
    // Wide enough for every item whole.
    int width = 0;
    if (config_.rowAlignment == RowAlignment::Leading) {
        for (const DrawnRow& row : drawnRows_) {
            int line = 0;
            for (const DrawnItem& item : row.items)
                line += (line > 0 ? kColumnGap : 0) + item.whole();
            width = std::max(width, line);
        }
    } else {
        int column = 0;
        for (const DrawnRow& row : drawnRows_) {
            for (const DrawnItem& item : row.items)
                column = std::max(column, item.whole());
        }
        const int columns = maxRowItemCount();
        width = columns * column + std::max(0, columns - 1) * kColumnGap;
    }
    if (width > 0)
        width += 2 * kStripMargin;
    return {width, heightOf(rowsFitting(maximumHeight()))};
}

QSize StatusLineView::minimumSizeHint() const { return {0, 0}; }

int StatusLineView::shownRowCount() const { return rowsFitting(height()); }

int StatusLineView::columnCount() const
{
    const int widest = maxRowItemCount();
    const int room = stripRoom();
    if (room <= 0 || config_.rowAlignment == RowAlignment::Leading)
        return widest;
    // The most columns whose items, each in its column, keep at least their least.
    for (int columns = widest; columns > 1; --columns) {
        int column = kMinColumnWidth;
        for (const DrawnRow& row : drawnRows_) {
            for (qsizetype i = 0; i < std::min<qsizetype>(columns, row.items.size()); ++i)
                column = std::max(column, row.items[i].least());
        }
        if (columns * column + (columns - 1) * kColumnGap <= room)
            return columns;
    }
    return std::min(widest, 1);
}

int StatusLineView::stripRoom() const
{
    if (width() <= 0 || !testAttribute(Qt::WA_WState_Visible))
        return 0;
    return std::max(0, width() - 2 * kStripMargin);
}

void StatusLineView::placeRows()
{
    if (!strip_)
        return;
    strip_->setGeometry(rect());
    const int room = std::max(0, width() - 2 * kStripMargin);
    const int rows = shownRowCount();
    const int columns = columnCount();
    int y = kStripPadding;
    for (qsizetype r = 0; r < drawnRows_.size(); ++r) {
        const DrawnRow& row = drawnRows_[r];
        if (r >= rows) {
            row.line->hide();
            continue;
        }
        row.line->setGeometry(kStripMargin, y, room, lineHeight_);
        if (row.columns.isEmpty())
            placePacked(row, room);
        else
            placeColumns(row, columns, room);
        row.line->show();
        y += lineHeight_ + kLineSpacing;
    }
}

void StatusLineView::placeColumns(const DrawnRow& row, int columns, int room) const
{
    for (qsizetype i = 0; i < row.columns.size(); ++i) {
        QWidget* cell = row.columns[i];
        if (i >= columns) {
            cell->hide();
            continue;
        }
        // Equal shares of the room, the gap between each two.
        const auto left = int(i * (room + kColumnGap) / columns);
        const auto right = int((i + 1) * (room + kColumnGap) / columns) - kColumnGap;
        const int width = std::max(0, right - left);
        cell->setGeometry(left, 0, width, lineHeight_);
        if (i < row.items.size()) {
            const DrawnItem& item = row.items[i];
            item.view->setGeometry(0, 0, sizeItem(item, width), lineHeight_);
            item.view->layout()->activate();
        }
        cell->show();
    }
}

void StatusLineView::placePacked(const DrawnRow& row, int room) const
{
    // As many as keep their least, at least one; what is left goes to them by what they lack.
    qsizetype shown = 0;
    int used = 0;
    for (const DrawnItem& item : row.items) {
        const int need = (shown > 0 ? kColumnGap : 0) + item.least();
        if (shown > 0 && used + need > room)
            break;
        used += need;
        ++shown;
    }
    qint64 lacking = 0;
    for (qsizetype i = 0; i < shown; ++i)
        lacking += row.items[i].whole() - row.items[i].least();
    const qint64 spare = std::max(0, room - used);
    int x = 0;
    for (qsizetype i = 0; i < row.items.size(); ++i) {
        const DrawnItem& item = row.items[i];
        if (i >= shown) {
            item.view->hide();
            continue;
        }
        const qint64 lacks = item.whole() - item.least();
        const qint64 gets = spare >= lacking ? lacks : (lacking > 0 ? spare * lacks / lacking : 0);
        const int width = std::min(int(item.least() + gets), room - x);
        const int taken = sizeItem(item, std::max(0, width));
        item.view->setGeometry(x, 0, taken, lineHeight_);
        item.view->layout()->activate();
        item.view->show();
        x += taken + kColumnGap;
    }
}

int StatusLineView::sizeItem(const DrawnItem& item, int width) const
{
    int left = std::max(0, width - item.fixed);
    int value = std::min(left, item.valueLeast);
    left -= value;
    const int label = std::min(left, item.labelWhole);
    left -= label;
    value += std::min(left, item.valueWhole - item.valueLeast);
    if (item.label)
        item.label->setFixedWidth(label);
    item.value->setFixedWidth(value);
    return std::min(width, item.fixed + label + value);
}

QWidget* StatusLineView::makeItem(const StatusLineItem& item, const std::optional<StatusLineData>& data)
{
    const bool isPullRequestButton = item.id == u"pr" && data && data->pr;
    QWidget* view = isPullRequestButton ? new PlainButton : new QWidget;
    view->setObjectName(QStringLiteral("status-line-item-") + item.id);
    view->setProperty("itemID", item.id);
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The strip gives the item its width (see sizeItem); its parts never make it wider.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    if (config_.factLabelStyle != FactLabelStyle::LabelOnly) {
        const QString symbol = StatusLineFormatters::iconSymbol(item, data);
        const QColor tint = StatusLineFormatters::color(StatusLineFormatters::iconColor(item, data));
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("status-line-icon"));
        icon->setProperty("symbol", symbol);
        icon->setProperty("tint", tint);
        const QPixmap pixmap = SymbolIcon::pixmap(symbol, tint, QSize(kIconSize, kIconSize), devicePixelRatioF());
        if (!pixmap.isNull())
            icon->setPixmap(pixmap);
        layout->addWidget(icon, 0, Qt::AlignVCenter);
    }
    if (config_.factLabelStyle != FactLabelStyle::SymbolOnly) {
        layout->addWidget(labelText(item.label), 0, Qt::AlignVCenter);
    }
    layout->addWidget(makeValue(item, data), 0, Qt::AlignVCenter);

    if (isPullRequestButton) {
        auto* button = static_cast<PlainButton*>(view);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        button->setCursor(Qt::PointingHandCursor);
        for (QWidget* child : button->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(button, &QAbstractButton::clicked, this, [this, button] { togglePullRequestPopover(button); });
        prAnchor_ = button;
    }
    return view;
}

QWidget* StatusLineView::makeValue(const StatusLineItem& item, const std::optional<StatusLineData>& data)
{
    const QColor secondary = Theme::secondaryLabel();
    if (const std::optional<StatusLinePercentage> p = StatusLineFormatters::percentage(item.id, data)) {
        if (!p->value || config_.showPercentagesAsText)
            return valueLabel(p->text, secondary);
        return rateProgress(*p);
    }
    if (item.id == u"exceeds200k") {
        const bool exceeds = data && data->exceeds200kTokens.value_or(false);
        return valueLabel(StatusLineFormatters::factText(item.id, data, profileName_),
                          exceeds ? Theme::systemOrange() : secondary);
    }
    if (item.id == u"pr" && data && data->pr) {
        auto* value = new QWidget;
        value->setObjectName(QStringLiteral("status-line-pr-value"));
        auto* layout = new QHBoxLayout(value);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(
            circle(StatusLineFormatters::color(StatusLineFormatters::pullRequestColor(data->pr->circleColor())), 6), 0,
            Qt::AlignVCenter);
        layout->addWidget(valueLabel(StatusLineFormatters::pullRequestText(*data->pr), secondary), 0,
                          Qt::AlignVCenter);
        return value;
    }
    return valueLabel(StatusLineFormatters::factText(item.id, data, profileName_), secondary);
}

void StatusLineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRows();
}

void StatusLineView::togglePullRequestPopover(QWidget* anchor)
{
    if (showPRPopover_) {
        if (popover_)
            popover_->hide();
        showPRPopover_ = false;
        return;
    }
    const std::optional<StatusLineData> data = monitor_ ? monitor_->currentData() : std::nullopt;
    if (!data || !data->pr)
        return;
    if (!popover_) {
        popover_ = new PullRequestPopover(this);
        popover_->setUrlOpener(urlOpener_);
        connect(popover_.data(), &PullRequestPopover::hidden, this, [this] { showPRPopover_ = false; });
    }
    popover_->setPullRequest(data->pr);
    popover_->adjustSize();
    popover_->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    popover_->show();
    showPRPopover_ = true;
}

void StatusLineView::updatePopover(const std::optional<StatusLineData>& data)
{
    if (!popover_ || !showPRPopover_)
        return;
    if (!data || !data->pr || !prAnchor_) {
        // Its item is gone with the pull request.
        popover_->hide();
        return;
    }
    // Follows the latest polled state where it stands; the new item is not laid out yet.
    popover_->setPullRequest(data->pr);
    popover_->adjustSize();
}

} // namespace zenquil
