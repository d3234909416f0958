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
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zenquil {

namespace {

constexpr int kIconSize = 10;
// The strip's padding at either side.
constexpr int kStripMargin = 8;

QLabel* textLabel(const QString& text, TextStyle style, const QColor& color, const QString& name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::font(style));
    label->setProperty("tint", color);
    Theme::setForeground(label, color);
    return label;
}

// A value gives way first when its column is narrow: cut with an ellipsis, whole in its tooltip.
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
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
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

void StatusLineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (layoutIsStale())
        redraw();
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
        layout_->removeWidget(strip_);
        strip_->hide();
        strip_->setParent(nullptr);
        strip_->deleteLater();
        strip_ = nullptr;
    }
    prAnchor_ = nullptr;

    const QList<StatusLineRow> rows = nonEmptyRows();
    const std::optional<StatusLineData> data = monitor_ ? monitor_->currentData() : std::nullopt;
    if (rows.isEmpty()) {
        setFixedHeight(0);
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        strip_ = new QWidget(this);
        strip_->setObjectName(QStringLiteral("status-line-row"));
        strip_->setAutoFillBackground(true);
        QPalette palette = strip_->palette();
        palette.setColor(QPalette::Window, Theme::windowBackground());
        strip_->setPalette(palette);
        auto* column = new QVBoxLayout(strip_);
        column->setContentsMargins(kStripMargin, 4, kStripMargin, 4);
        column->setSpacing(4);
        // Built first: how many fit on a line depends on what they show.
        QList<QList<QWidget*>> built;
        int widest = 0;
        for (const StatusLineRow& row : rows) {
            QList<QWidget*> items;
            for (const StatusLineItem& item : row.items) {
                QWidget* view = makeItem(item, data);
                // Measured as it will be drawn: the style's polish may change its size.
                view->ensurePolished();
                widest = std::max(widest, neededWidth(view));
                items << view;
            }
            built << items;
        }
        neededColumnWidth_ = widest;
        // A narrow pane takes fewer columns: a row's further items go to the next line.
        const int columns = columnCount();
        drawnColumns_ = columns;
        drawnBreaks_.clear();
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const QList<int> breaks = lineBreaks(built[r], columns);
            drawnBreaks_ << breaks;
            qsizetype start = 0;
            for (const int count : breaks) {
                StatusLineRow part = rows[r];
                part.items = rows[r].items.mid(start, count);
                column->addWidget(makeRow(part, built[r].mid(start, count), columns));
                start += count;
            }
        }
        layout_->addWidget(strip_);
    }
    updatePopover(data);
    syncMonitorTask();
}

QWidget* StatusLineView::makeRow(const StatusLineRow& row, const QList<QWidget*>& items, int columns)
{
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("status-line-line"));
    line->setProperty("rowID", row.id);
    // The pane decides the width: a line drawn for a wider one must not hold it wide (and
    // push the pane past its place) until it is drawn again.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kColumnGap);
    if (config_.rowAlignment == RowAlignment::Leading) {
        // The line holds what its items need (see lineBreaks): none is squeezed past that.
        const int room = stripRoom();
        for (QWidget* item : items) {
            if (room > 0)
                item->setMinimumWidth(std::min(neededWidth(item), room));
            layout->addWidget(item, 0, Qt::AlignVCenter);
        }
        layout->addStretch(1);
        return line;
    }
    // Equal columns in every row, so items line up across rows; the gap keeps them apart.
    for (int i = 0; i < columns; ++i) {
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("status-line-column"));
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(0);
        if (i < items.size())
            cellLayout->addWidget(items[i], 0, Qt::AlignVCenter);
        cellLayout->addStretch(1);
        layout->addWidget(cell, 1);
    }
    return line;
}

// What an item needs to show whole but for long values, which keep a few characters and an
// ellipsis: values shorten first, labels and icons never.
int StatusLineView::neededWidth(const QWidget* item)
{
    int width = item->sizeHint().width();
    for (const TruncatingLabel* value : item->findChildren<TruncatingLabel*>()) {
        const int whole = value->sizeHint().width();
        width -= whole - std::min(whole, kMinValueWidth);
    }
    return width;
}

QList<int> StatusLineView::lineBreaks(const QList<QWidget*>& items, int columns) const
{
    QList<int> counts;
    const qsizetype total = items.size();
    if (config_.rowAlignment != RowAlignment::Leading) {
        for (qsizetype start = 0; start < total; start += columns)
            counts << int(std::min<qsizetype>(columns, total - start));
        return counts;
    }
    // Packed to the left: as many as fit on a line, at least one.
    const int room = stripRoom();
    int used = 0;
    int onLine = 0;
    for (const QWidget* item : items) {
        const int need = neededWidth(item);
        if (onLine > 0 && room > 0 && used + kColumnGap + need > room) {
            counts << onLine;
            used = 0;
            onLine = 0;
        }
        used += (onLine > 0 ? kColumnGap : 0) + need;
        ++onLine;
    }
    if (onLine > 0)
        counts << onLine;
    return counts;
}

// The width the items share; 0 while the strip has none yet.
int StatusLineView::stripRoom() const
{
    if (width() <= 0 || !testAttribute(Qt::WA_WState_Visible))
        return 0;
    return std::max(0, width() - 2 * kStripMargin);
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
        layout->addWidget(
            textLabel(item.label, TextStyle::Caption2, Theme::tertiaryLabel(), QStringLiteral("status-line-label")), 0,
            Qt::AlignVCenter);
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

int StatusLineView::columnCount() const
{
    const int widest = maxRowItemCount();
    const int room = stripRoom();
    if (room <= 0 || config_.rowAlignment == RowAlignment::Leading)
        return widest;
    const int column = std::max(kMinColumnWidth, neededColumnWidth_);
    const int fitting = std::max(1, (room + kColumnGap) / (column + kColumnGap));
    return std::min(widest, fitting);
}

bool StatusLineView::layoutIsStale() const
{
    if (!strip_)
        return false;
    if (config_.rowAlignment != RowAlignment::Leading)
        return columnCount() != drawnColumns_;
    // The packed lines break again where the width changed what fits.
    const QList<StatusLineRow> rows = nonEmptyRows();
    if (rows.size() != drawnBreaks_.size())
        return true;
    qsizetype r = 0;
    for (const QList<int>& drawn : drawnBreaks_) {
        QList<QWidget*> items;
        for (const StatusLineItem& item : rows[r].items) {
            if (QWidget* view = strip_->findChild<QWidget*>(QStringLiteral("status-line-item-") + item.id))
                items << view;
        }
        if (items.size() != rows[r].items.size() || lineBreaks(items, drawnColumns_) != drawn)
            return true;
        ++r;
    }
    return false;
}

void StatusLineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (layoutIsStale())
        redraw();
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
