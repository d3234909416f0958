#include "Views/StatusLine/StatusLineView.h"

#include "Models/AppSettings.h"
#include "Workspace/Pane.h"
#include "Models/Profile.h"
#include "Views/StatusLine/PullRequestPopover.h"
#include "Views/StatusLine/StatusLineTestDoubles.h"
#include "Views/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace zenquil {
namespace {

using testing::RecordingStatusMonitor;

const QString kDashText = QString(QChar(0x2014));

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

StatusLineItem item(const QString& id)
{
    if (const auto catalog = StatusLineConfig::catalogItem(id))
        return *catalog;
    return StatusLineItem{id, id, QStringLiteral("terminal")};
}

StatusLineConfig layout(const QList<QStringList>& rows, RowAlignment alignment = RowAlignment::SpaceBetween,
                        FactLabelStyle style = FactLabelStyle::SymbolAndLabel)
{
    StatusLineConfig config;
    config.rows.clear();
    for (const QStringList& ids : rows) {
        QList<StatusLineItem> items;
        for (const QString& id : ids)
            items << item(id);
        config.rows << StatusLineRow(items);
    }
    config.rowAlignment = alignment;
    config.factLabelStyle = style;
    return config;
}

QList<QStringList> rowIDs(const QList<StatusLineRow>& rows)
{
    QList<QStringList> out;
    for (const StatusLineRow& row : rows) {
        QStringList ids;
        for (const StatusLineItem& i : row.items)
            ids << i.id;
        out << ids;
    }
    return out;
}

QWidget* itemWidget(const QWidget& view, const QString& id)
{
    return view.findChild<QWidget*>(QStringLiteral("status-line-item-") + id);
}

QString valueText(const QWidget& view, const QString& id)
{
    QWidget* w = itemWidget(view, id);
    if (!w)
        return QStringLiteral("<no item>");
    auto* label = w->findChild<QLabel*>(QStringLiteral("status-line-value"));
    return label ? label->text() : QStringLiteral("<no value>");
}

CustomStatusLineField fieldRunning(const QString& command, HarnessSet harnesses = StatusLineConfig::allHarnesses())
{
    CustomStatusLineField f;
    f.id = QStringLiteral("custom:0E4C1A52-6F38-4D2B-8A61-3C9F7D5E2B10");
    f.label = QStringLiteral("Mine");
    f.command = command;
    f.supportedHarnesses = std::move(harnesses);
    return f;
}

PullRequest pullRequest(qint64 number, const QString& title)
{
    PullRequest pr;
    pr.number = number;
    pr.title = title;
    pr.state = QStringLiteral("OPEN");
    pr.url = QStringLiteral("https://github.com/acme/tool/pull/") + QString::number(number);
    return pr;
}

TEST(StatusLineView, ShowsOnlyItemsThePanesToolSupports)
{
    const CustomStatusLineField codexOnly = fieldRunning(QStringLiteral("echo"), {Harness::Codex});
    const struct {
        const char* name;
        Harness harness;
        QList<QStringList> rows;
        QList<QStringList> shown;
    } cases[] = {
        {"claude keeps everything", Harness::Claude, {{"model", "cost"}, {"effort"}}, {{"model", "cost"}, {"effort"}}},
        {"a row of claude-only items disappears", Harness::Codex, {{"model", "cost"}, {"effort", "thinking"}},
         {{"model"}}},
        {"empty rows are dropped", Harness::Claude, {{}, {"model"}}, {{"model"}}},
        {"an unknown id counts for every agent tool", Harness::Cursor, {{"notInCatalog"}}, {{"notInCatalog"}}},
        {"shell panes show nothing", Harness::Shell, {{"model", "pr"}, {"notInCatalog"}}, {}},
        {"a custom field for codex on codex", Harness::Codex, {{codexOnly.id}}, {{codexOnly.id}}},
        {"a custom field for codex on claude", Harness::Claude, {{codexOnly.id, "model"}}, {{"model"}}},
    };
    for (const auto& c : cases) {
        RecordingStatusMonitor monitor(c.harness);
        StatusLineConfig config = layout(c.rows);
        config.customFields = {codexOnly};
        StatusLineView view(monitor, config, std::nullopt);

        EXPECT_EQ(rowIDs(view.nonEmptyRows()), c.shown) << c.name;
        int most = 0;
        for (const QStringList& r : c.shown)
            most = std::max(most, int(r.size()));
        EXPECT_EQ(view.maxRowItemCount(), most) << c.name;
        // Rows keep their identity.
        for (const StatusLineRow& row : view.nonEmptyRows()) {
            EXPECT_TRUE(std::any_of(config.rows.begin(), config.rows.end(),
                                    [&](const StatusLineRow& r) { return r.id == row.id; }))
                << c.name;
        }
        // Nothing at all is drawn without rows: no strip, no height.
        const bool drawn = !c.shown.isEmpty();
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("status-line-row")) != nullptr, drawn) << c.name;
        if (!drawn) {
            EXPECT_EQ(view.maximumHeight(), 0) << c.name;
        } else {
            EXPECT_GT(view.sizeHint().height(), 0) << c.name;
        }
    }
}

QList<QWidget*> directChildren(QWidget* parent, const QString& name)
{
    return parent->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

TEST(StatusLineView, SpaceBetweenRowsShareEqualColumns)
{
    RecordingStatusMonitor monitor;
    StatusLineView view(monitor, layout({{"model", "cost", "effort", "version"}, {"linesAdded", "linesRemoved"}}),
                        std::nullopt);
    view.resize(800, 80);
    view.show();
    settle();

    QWidget* strip = view.findChild<QWidget*>(QStringLiteral("status-line-row"));
    ASSERT_NE(strip, nullptr);
    const QList<QWidget*> lines = directChildren(strip, QStringLiteral("status-line-line"));
    ASSERT_EQ(lines.size(), 2);
    const QList<QWidget*> top = directChildren(lines[0], QStringLiteral("status-line-column"));
    const QList<QWidget*> bottom = directChildren(lines[1], QStringLiteral("status-line-column"));
    ASSERT_EQ(top.size(), 4);
    ASSERT_EQ(bottom.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(top[i]->width(), top[0]->width(), 1) << i;
        EXPECT_EQ(bottom[i]->x(), top[i]->x()) << i;
        EXPECT_EQ(bottom[i]->width(), top[i]->width()) << i;
    }
    // The short row is topped up with empty columns.
    EXPECT_NE(bottom[1]->findChild<QWidget*>(QStringLiteral("status-line-item-linesRemoved")), nullptr);
    EXPECT_TRUE(bottom[2]->findChildren<QLabel*>().isEmpty());
    EXPECT_TRUE(bottom[3]->findChildren<QLabel*>().isEmpty());
    // Each item sits at its column's leading edge.
    EXPECT_EQ(itemWidget(view, QStringLiteral("linesRemoved"))->x(), 0);
}

// A narrow pane cut items mid-word ("Cache 4410("): now it takes fewer columns, and a value
// that still does not fit ends in an ellipsis with the whole text in its tooltip.
TEST(StatusLineView, NarrowPanesTakeFewerColumnsAndElideWhatStillDoesNotFit)
{
    RecordingStatusMonitor monitor;
    const QString longName = QStringLiteral("A profile name far too long for any column of a narrow pane");
    StatusLineView view(monitor, layout({{"profileName", "cost", "effort", "version"}}), longName);
    const auto lineItems = [&view] {
        QList<int> counts;
        QWidget* strip = view.findChild<QWidget*>(QStringLiteral("status-line-row"));
        for (QWidget* line : directChildren(strip, QStringLiteral("status-line-line"))) {
            int items = 0;
            for (QWidget* column : directChildren(line, QStringLiteral("status-line-column")))
                items += column->findChild<QLabel*>(QStringLiteral("status-line-value")) ? 1 : 0;
            counts << items;
        }
        return counts;
    };
    const struct {
        int width;
        QList<int> itemsPerLine;
    } cases[] = {
        {800, {4}},
        {250, {2, 2}},
        {120, {1, 1, 1, 1}},
        {500, {4}},
    };
    view.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        view.resize(c.width, 80);
        settle();
        EXPECT_EQ(lineItems(), c.itemsPerLine);
        EXPECT_EQ(view.columnCount(), c.itemsPerLine.first());
    }

    view.resize(250, 80);
    settle();
    auto* value = itemWidget(view, QStringLiteral("profileName"))->findChild<QLabel*>(QStringLiteral("status-line-value"));
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->text().endsWith(QChar(0x2026))) << value->text().toStdString();
    EXPECT_EQ(value->toolTip(), longName);
    // Nothing of the item reaches past its column.
    QWidget* item = itemWidget(view, QStringLiteral("profileName"));
    EXPECT_LE(item->x() + item->width(), item->parentWidget()->width());
}

// In a half-width pane of a 1200-pixel window the columns ran into each other ("Context Size
// 1000k⚠ Exceeds 200k") and Context Remaining showed its label alone.
TEST(StatusLineView, ColumnsKeepApartAndWholeLabelsAtEveryWidth)
{
    RecordingStatusMonitor monitor;
    StatusLineData data;
    data.contextWindow = StatusLineData::ContextWindow{};
    data.contextWindow->contextWindowSize = 1000000;
    data.exceeds200kTokens = true;
    data.model = StatusLineData::Model{QStringLiteral("claude-opus-4-5[1m]"), QStringLiteral("Opus 4.5 (1M context)")};
    data.effort = StatusLineData::Effort{QStringLiteral("high")};
    data.cost = StatusLineData::Cost{};
    data.cost->totalCostUsd = 12.5;
    data.cost->totalLinesAdded = 1234;
    data.cost->totalLinesRemoved = 56;
    monitor.setCurrentData(data);

    for (const RowAlignment alignment : {RowAlignment::SpaceBetween, RowAlignment::Leading}) {
        StatusLineConfig config;
        config.rowAlignment = alignment;
        StatusLineView view(monitor, config, QStringLiteral("a-long-profile-name"));
        view.show();
        for (const int width : {1200, 800, 590, 420, 300}) {
            SCOPED_TRACE(::testing::Message() << (alignment == RowAlignment::Leading ? "leading " : "columns ")
                                              << width);
            view.resize(width, 200);
            settle();
            QWidget* strip = view.findChild<QWidget*>(QStringLiteral("status-line-row"));
            ASSERT_NE(strip, nullptr);
            for (QWidget* line : directChildren(strip, QStringLiteral("status-line-line"))) {
                QList<QRect> shown;
                for (QWidget* item : line->findChildren<QWidget*>()) {
                    if (!item->objectName().startsWith(QStringLiteral("status-line-item-")))
                        continue;
                    const QRect rect(item->mapTo(&view, QPoint(0, 0)), item->size());
                    // Nothing of an item is cut off by its column or the strip.
                    const QWidget* holder = item->parentWidget();
                    EXPECT_TRUE(QRect(holder->mapTo(&view, QPoint(0, 0)), holder->size()).contains(rect))
                        << item->objectName().toStdString();
                    EXPECT_LE(rect.right(), width - 1) << item->objectName().toStdString();
                    // Labels are never shortened; values keep a few characters at least.
                    for (const QLabel* label : item->findChildren<QLabel*>(QStringLiteral("status-line-label")))
                        EXPECT_GE(label->width(), label->sizeHint().width()) << item->objectName().toStdString();
                    for (const QLabel* value : item->findChildren<QLabel*>(QStringLiteral("status-line-value")))
                        EXPECT_FALSE(value->text().isEmpty()) << item->objectName().toStdString();
                    shown << rect;
                }
                std::sort(shown.begin(), shown.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
                for (qsizetype i = 1; i < shown.size(); ++i)
                    EXPECT_GE(shown[i].left() - shown[i - 1].right() - 1, StatusLineView::kColumnGap) << i;
            }
            // Known size, so the share left shows with it.
            EXPECT_EQ(valueText(view, QStringLiteral("contextSize")), QStringLiteral("1000k"));
            EXPECT_EQ(valueText(view, QStringLiteral("contextRemaining")), QStringLiteral("100%"));
        }
    }
}

TEST(StatusLineView, LeadingRowsPackItemsToTheLeft)
{
    RecordingStatusMonitor monitor;
    StatusLineView view(monitor,
                        layout({{"model", "cost", "effort", "version"}, {"linesAdded", "linesRemoved"}},
                               RowAlignment::Leading),
                        std::nullopt);
    view.resize(800, 80);
    view.show();
    settle();

    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("status-line-column")), nullptr);
    QWidget* first = itemWidget(view, QStringLiteral("linesAdded"));
    QWidget* second = itemWidget(view, QStringLiteral("linesRemoved"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->x(), itemWidget(view, QStringLiteral("model"))->x());
    EXPECT_EQ(second->x() - (first->x() + first->width()), 12);
    EXPECT_LT(second->x() + second->width(), 400);
}

TEST(StatusLineView, RedrawsWhenTheMonitorsDataChanges)
{
    RecordingStatusMonitor monitor;
    StatusLineView view(monitor, layout({{"model", "thinking", "profileName"}}), QStringLiteral("Work"));

    EXPECT_EQ(valueText(view, QStringLiteral("model")), kDashText);
    EXPECT_EQ(valueText(view, QStringLiteral("thinking")), QStringLiteral("off"));
    EXPECT_EQ(valueText(view, QStringLiteral("profileName")), QStringLiteral("Work"));

    StatusLineData data;
    data.model = StatusLineData::Model{QStringLiteral("id"), QStringLiteral("Opus")};
    data.thinking = StatusLineData::Thinking{true};
    monitor.setCurrentData(data);
    EXPECT_EQ(valueText(view, QStringLiteral("model")), QStringLiteral("Opus"));
    EXPECT_EQ(valueText(view, QStringLiteral("thinking")), QStringLiteral("on"));

    data.model->displayName = QStringLiteral("Sonnet");
    monitor.setCurrentData(data);
    EXPECT_EQ(valueText(view, QStringLiteral("model")), QStringLiteral("Sonnet"));

    monitor.setCurrentData(std::nullopt);
    EXPECT_EQ(valueText(view, QStringLiteral("model")), kDashText);
    // Only the current items remain among the view's children.
    EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("status-line-item-model")).size(), 1);
}

TEST(StatusLineView, PercentagesAsBarsOrText)
{
    const CustomStatusLineField custom = fieldRunning(QStringLiteral("echo"));
    StatusLineData data;
    data.contextWindow = StatusLineData::ContextWindow{};
    data.contextWindow->usedPercentage = 95;
    data.rateLimits = StatusLineData::RateLimits{};
    data.rateLimits->fiveHour = StatusLineData::RateLimit{69.9, std::nullopt};
    data.customFields = QMap<QString, CustomFieldRenderValue>{
        {custom.id, CustomFieldRenderValue{std::nullopt, 95.0, CustomFieldTint::Good, std::nullopt}}};

    const struct {
        const char* name;
        QString id;
        bool asText;
        bool bar;
        QColor tint;
        int width;
        const char* text;
    } cases[] = {
        {"context bar", QStringLiteral("context"), false, true, Theme::systemRed(), 44, "95%"},
        {"context as text", QStringLiteral("context"), true, false, Theme::secondaryLabel(), 0, "95%"},
        {"rate bar", QStringLiteral("rate5h"), false, true, Theme::systemGreen(), 32, "70%"},
        {"custom tinted bar", custom.id, false, true, Theme::systemGreen(), 44, "95%"},
        {"remaining from the used share", QStringLiteral("contextRemaining"), false, true, Theme::systemRed(), 44,
         "5%"},
        {"missing source", QStringLiteral("rate7d"), false, false, Theme::secondaryLabel(), 0, "—"},
    };
    for (const auto& c : cases) {
        RecordingStatusMonitor monitor;
        monitor.setCurrentData(data);
        StatusLineConfig config = layout({{c.id}});
        config.customFields = {custom};
        config.showPercentagesAsText = c.asText;
        StatusLineView view(monitor, config, std::nullopt);

        QWidget* w = itemWidget(view, c.id);
        ASSERT_NE(w, nullptr) << c.name;
        auto* bar = w->findChild<QProgressBar*>();
        EXPECT_EQ(bar != nullptr, c.bar) << c.name;
        auto* label = w->findChild<QLabel*>(QStringLiteral("status-line-value"));
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text)) << c.name;
        // The text itself is never coloured.
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::secondaryLabel()) << c.name;
        if (bar) {
            EXPECT_EQ(bar->palette().color(QPalette::Highlight), c.tint) << c.name;
            EXPECT_EQ(bar->width(), c.width) << c.name;
            EXPECT_EQ(bar->maximum(), 100) << c.name;
        }
    }
}

TEST(StatusLineView, LabelStyleDecidesIconAndLabel)
{
    const struct {
        FactLabelStyle style;
        bool icon;
        bool label;
    } cases[] = {
        {FactLabelStyle::SymbolOnly, true, false},
        {FactLabelStyle::SymbolAndLabel, true, true},
        {FactLabelStyle::LabelOnly, false, true},
    };
    for (const auto& c : cases) {
        RecordingStatusMonitor monitor;
        StatusLineView view(monitor, layout({{"cost"}}, RowAlignment::Leading, c.style), std::nullopt);
        QWidget* w = itemWidget(view, QStringLiteral("cost"));
        ASSERT_NE(w, nullptr);
        auto* icon = w->findChild<QLabel*>(QStringLiteral("status-line-icon"));
        auto* label = w->findChild<QLabel*>(QStringLiteral("status-line-label"));
        EXPECT_EQ(icon != nullptr, c.icon) << int(c.style);
        EXPECT_EQ(label != nullptr, c.label) << int(c.style);
        if (icon) {
            EXPECT_EQ(icon->property("symbol").toString(), QStringLiteral("dollarsign.circle"));
            EXPECT_EQ(icon->property("tint").value<QColor>(), Theme::tertiaryLabel());
        }
        if (label) {
            EXPECT_EQ(label->text(), QStringLiteral("Cost"));
        }
    }
}

TEST(StatusLineView, PullRequestItemWithoutPullRequestIsInert)
{
    RecordingStatusMonitor monitor;
    monitor.setCurrentData(StatusLineData{});
    StatusLineView view(monitor, layout({{"pr"}}), std::nullopt);
    view.show();

    QWidget* w = itemWidget(view, QStringLiteral("pr"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(w), nullptr);
    EXPECT_EQ(valueText(view, QStringLiteral("pr")), kDashText);
    auto* icon = w->findChild<QLabel*>(QStringLiteral("status-line-icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("symbol").toString(), QStringLiteral("arrow.triangle.pull"));
    EXPECT_EQ(icon->property("tint").value<QColor>(), Theme::tertiaryLabel());

    QTest::mouseClick(w, Qt::LeftButton);
    EXPECT_FALSE(view.isPullRequestPopoverShown());
    EXPECT_EQ(view.pullRequestPopover(), nullptr);
}

TEST(StatusLineView, PullRequestItemTogglesAPopoverThatFollowsTheData)
{
    RecordingStatusMonitor monitor;
    StatusLineData data;
    data.pr = pullRequest(128, QStringLiteral("Add the thing"));
    monitor.setCurrentData(data);
    StatusLineView view(monitor, layout({{"pr", "model"}}), std::nullopt);
    QList<QUrl> opened;
    view.setUrlOpener([&opened](const QUrl& url) { opened << url; });
    view.show();
    settle();

    auto* button = qobject_cast<QAbstractButton*>(itemWidget(view, QStringLiteral("pr")));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->findChild<QLabel*>(QStringLiteral("status-line-value"))->text(), QStringLiteral("#128 (open)"));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(view.isPullRequestPopoverShown());
    PullRequestPopover* popover = view.pullRequestPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->pullRequest(), data.pr);

    // A second click closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(view.isPullRequestPopoverShown());
    EXPECT_FALSE(popover->isVisible());

    // An open popover shows the latest polled state, and its links use the view's opener.
    QTest::mouseClick(button, Qt::LeftButton);
    data.pr->title = QStringLiteral("Add the thing, reviewed");
    monitor.setCurrentData(data);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->pullRequest()->title, QStringLiteral("Add the thing, reviewed"));
    auto* open = popover->findChild<QAbstractButton*>(QStringLiteral("pr-popover-open-button"));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://github.com/acme/tool/pull/128"))});

    // Dismissed from outside (a click elsewhere hides the popup).
    popover->hide();
    EXPECT_FALSE(view.isPullRequestPopoverShown());

    // Gone with the pull request.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(itemWidget(view, QStringLiteral("pr"))), Qt::LeftButton);
    ASSERT_TRUE(popover->isVisible());
    data.pr.reset();
    monitor.setCurrentData(data);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(view.isPullRequestPopoverShown());
    EXPECT_EQ(qobject_cast<QAbstractButton*>(itemWidget(view, QStringLiteral("pr"))), nullptr);
}

TEST(StatusLineView, HandsTheMonitorItsCustomFieldsWhileOnScreen)
{
    RecordingStatusMonitor monitor;
    StatusLineConfig config = layout({{"model"}});
    config.customFields = {fieldRunning(QStringLiteral("date"))};
    StatusLineView view(monitor, config, QStringLiteral("Work"));
    EXPECT_TRUE(monitor.customFieldCalls.isEmpty()) << "not on screen yet";

    view.show();
    ASSERT_EQ(monitor.customFieldCalls.size(), 1);
    EXPECT_EQ(monitor.customFieldCalls[0], config.customFields);
    EXPECT_EQ(monitor.profileNameAtCall[0], QStringLiteral("Work")) << "the profile name goes first";
    EXPECT_EQ(monitor.profileName(), QStringLiteral("Work"));

    // Rows alone do not restart the task.
    StatusLineConfig rowsChanged = config;
    rowsChanged.rows = layout({{"model", "cost"}}).rows;
    view.setConfig(rowsChanged);
    EXPECT_EQ(monitor.customFieldCalls.size(), 1);

    // A field's command does.
    StatusLineConfig commandChanged = rowsChanged;
    commandChanged.customFields[0].command = QStringLiteral("uptime");
    view.setConfig(commandChanged);
    ASSERT_EQ(monitor.customFieldCalls.size(), 2);
    EXPECT_EQ(monitor.customFieldCalls[1][0].command, QStringLiteral("uptime"));

    // Coming on screen again starts it again.
    view.hide();
    view.show();
    EXPECT_EQ(monitor.customFieldCalls.size(), 3);
}

TEST(StatusLineView, NoTaskWhileNothingIsDrawn)
{
    RecordingStatusMonitor monitor(Harness::Shell);
    StatusLineConfig config = layout({{"model"}});
    config.customFields = {fieldRunning(QStringLiteral("date"))};
    StatusLineView view(monitor, config, std::nullopt);
    view.show();
    EXPECT_TRUE(monitor.customFieldCalls.isEmpty());

    // A custom field item for the shell makes a strip, which then starts the task.
    StatusLineConfig withShellField = config;
    withShellField.customFields = {fieldRunning(QStringLiteral("date"), {Harness::Shell})};
    withShellField.rows = {StatusLineRow({item(withShellField.customFields[0].id)})};
    view.setConfig(withShellField);
    ASSERT_EQ(monitor.customFieldCalls.size(), 1);
    EXPECT_EQ(monitor.customFieldCalls[0], withShellField.customFields);
}

struct PaneFixture {
    AppSettings settings;
    std::shared_ptr<Pane> pane;
    RecordingStatusMonitor monitor;
    Profile work;

    PaneFixture()
    {
        work.id = QUuid::createUuid();
        work.name = QStringLiteral("Work");
        Pane::Creation creation;
        creation.id = QUuid::createUuid();
        creation.name = QStringLiteral("pane");
        pane = Pane::create(creation);
        settings.setStatusLineConfig(layout({{"profileName", "model"}}));
    }
};

TEST(StatusLineView, FollowsThePanesProfileAndTheSettings)
{
    PaneFixture f;
    const StatusLineConfig own = layout({{"profileName"}}, RowAlignment::Leading);
    f.work.statusLineConfig = own;
    f.settings.setProfiles({f.work});

    StatusLineView view(*f.pane, f.monitor, f.settings);
    EXPECT_EQ(view.config(), f.settings.statusLineConfig());
    EXPECT_EQ(valueText(view, QStringLiteral("profileName")), kDashText);

    f.pane->setProfileID(f.work.id);
    EXPECT_EQ(view.config(), own);
    EXPECT_EQ(view.profileName(), QStringLiteral("Work"));
    EXPECT_EQ(valueText(view, QStringLiteral("profileName")), QStringLiteral("Work"));

    // Renamed, then without a layout of its own: the global layout.
    Profile renamed = f.work;
    renamed.name = QStringLiteral("Home");
    renamed.statusLineConfig.reset();
    f.settings.setProfiles({renamed});
    EXPECT_EQ(view.config(), f.settings.statusLineConfig());
    EXPECT_EQ(valueText(view, QStringLiteral("profileName")), QStringLiteral("Home"));
    EXPECT_NE(itemWidget(view, QStringLiteral("model")), nullptr);

    // The profile deleted.
    f.settings.setProfiles({});
    EXPECT_EQ(view.profileName(), std::nullopt);
    EXPECT_EQ(valueText(view, QStringLiteral("profileName")), kDashText);

    const StatusLineConfig global = layout({{"cost"}});
    f.settings.setStatusLineConfig(global);
    EXPECT_EQ(view.config(), global);
}

} // namespace
} // namespace zenquil
