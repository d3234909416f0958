/*
 * Lays out the settings content as a fixed-width sidebar beside one page that takes the remaining
 * width. A click on a sidebar row and an application-wide section request both end in select(),
 * which stores the section, updates the rows and then swaps the page. updateRows() and showPage()
 * take no argument but read selection_, so it has to be set before either runs. A page is built by
 * its factory when it is selected and thrown away when another replaces it, so whatever lives only
 * in a page's widgets is lost on a switch.
 */
#include "Views/Settings/SettingsView.h"

#include "Platform/AppEvents.h"
#include "Services/Updates/UpdateCheckCoordinator.h"
#include "Views/Settings/SettingsSidebarRow.h"
#include "Views/Settings/SettingsSidebarTheme.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// Used by both painters and by the column's layout margins, so the rows stay inside the painted
// panel.
constexpr int kColumnPadding = 12;
// The width of the panel alone; the column adds the padding on both sides, 200 + 2 * 12 = 224.
constexpr int kSidebarWidth = 200;

// The sidebar column: the gutter, the rounded panel inset by the padding, and its thin outline.
class SidebarColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), SettingsSidebarTheme::gutterBackground());
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF panel = QRectF(rect()).adjusted(kColumnPadding, kColumnPadding, -kColumnPadding, -kColumnPadding);
        QPainterPath path;
        path.addRoundedRect(panel, 8, 8);
        painter.fillPath(path, SettingsSidebarTheme::panelBackground());
    }
};

// Drawn over the column so the outline stays on top of the rows.
class PanelOutline : public QWidget {
public:
    explicit PanelOutline(QWidget* parent)
        : QWidget(parent)
    {
        // The outline covers the whole column, so without this it would take the clicks meant for
        // the rows.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor::fromRgbF(1.0, 1.0, 1.0, 0.12));
        pen.setWidthF(1.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The extra half pixel centres the 1 wide pen inside the panel's edge: a line at 12.5
        // covers 12 to 13 instead of smearing over two pixels.
        const QRectF panel =
            QRectF(rect()).adjusted(kColumnPadding + 0.5, kColumnPadding + 0.5, -kColumnPadding - 0.5, -kColumnPadding - 0.5);
        painter.drawRoundedRect(panel, 8, 8);
    }
};

class ColumnWithOutline : public SidebarColumn {
public:
    explicit ColumnWithOutline(QWidget* parent)
        : SidebarColumn(parent)
        , outline_(new PanelOutline(this))
    {
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The outline is in no layout, so it is sized by hand. It is also created before the
        // scroll area, which would otherwise be stacked above it.
        outline_->setGeometry(rect());
        outline_->raise();
    }

private:
    PanelOutline* outline_;
};

} // namespace

QString SettingsView::pageObjectName(SettingsSection section)
{
    return QStringLiteral("settings-page-") + settingsSectionRawValue(section);
}

SettingsView::SettingsView(AppState& appState, AppSettings& appSettings, UpdateCheckCoordinator& coordinator,
                           SettingsPages pages, QWidget* parent)
    : QWidget(parent)
    , appState_(appState)
    , appSettings_(appSettings)
    , coordinator_(&coordinator)
    , pages_(std::move(pages))
{
    setObjectName(QStringLiteral("settings-view"));
    setMinimumSize(900, 552);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* column = new ColumnWithOutline(this);
    column->setObjectName(QStringLiteral("settings-sidebar-container"));
    column->setFixedWidth(kSidebarWidth + 2 * kColumnPadding);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(kColumnPadding, kColumnPadding, kColumnPadding, kColumnPadding);
    auto* scroll = new QScrollArea(column);
    scroll->setObjectName(QStringLiteral("settings-sidebar-scroll"));
    scroll->setFixedWidth(kSidebarWidth);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(4);
    for (SettingsSection section : allSettingsSections()) {
        // Both flags start false; updateRows() at the end of the constructor sets the real ones.
        auto* row = new SettingsSidebarRow(section, false, false, [this, section] { select(section); }, list);
        rows_.insert(section, row);
        rows->addWidget(row);
    }
    // Takes the spare height, which keeps the rows together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    columnLayout->addWidget(scroll);
    root->addWidget(column);

    pageArea_ = new QWidget(this);
    pageArea_->setObjectName(QStringLiteral("settings-page-area"));
    pageLayout_ = new QVBoxLayout(pageArea_);
    pageLayout_->setContentsMargins(0, 0, 0, 0);
    pageLayout_->setSpacing(0);
    root->addWidget(pageArea_, 1);

    connect(&AppEvents::shared(), &AppEvents::showSettingsSection, this, &SettingsView::handleSectionRequest);
    connect(&coordinator, &UpdateCheckCoordinator::updateAvailableChanged, this, &SettingsView::updateRows);

    updateRows();
    showPage();
}

void SettingsView::select(SettingsSection section)
{
    // Without a page the same section still goes through, so a page gets built.
    if (section == selection_ && page_)
        return;
    selection_ = section;
    updateRows();
    showPage();
}

void SettingsView::handleSectionRequest(const QVariantMap& userInfo)
{
    // A request with no section, a value that is not a string or an unknown name is ignored, and
    // the current page stays.
    const auto it = userInfo.constFind(QString::fromLatin1(AppEvents::kSectionKey));
    if (it == userInfo.constEnd() || it->typeId() != QMetaType::QString)
        return;
    if (const std::optional<SettingsSection> section = settingsSectionFromRawValue(it->toString()))
        select(*section);
}

void SettingsView::updateRows()
{
    // The pointer turns null when the coordinator is destroyed; the badge is then off.
    const bool updateAvailable = coordinator_ && coordinator_->updateAvailable();
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        it.value()->setSelected(it.key() == selection_);
        it.value()->setShowBadge(it.key() == SettingsSection::About && updateAvailable);
    }
}

void SettingsView::showPage()
{
    if (page_) {
        // The request may come from inside the old page: it goes once control is back.
        QWidget* old = page_;
        page_ = nullptr;
        pageLayout_->removeWidget(old);
        old->hide();
        // Until the deferred deletion the old page is still a child here, and a search by object
        // name could find it instead of the new one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    QWidget* page = nullptr;
    if (const SettingsPages::Factory factory = pages_.factories.value(selection_))
        page = factory(SettingsPageContext{appState_, appSettings_});
    // A section with no factory, or whose factory returns null, gets a blank page, so page_ is set
    // in every case.
    if (!page)
        page = new QWidget;
    page->setObjectName(pageObjectName(selection_));
    // Adding the page to the layout also makes it a child of pageArea_, which then owns it.
    pageLayout_->addWidget(page);
    page_ = page;
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::content());
}

} // namespace zenquil
