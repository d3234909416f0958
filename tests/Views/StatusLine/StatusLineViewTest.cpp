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
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace zenquil {
namespace {

using testing::fullStatusPayload;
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
            EXPECT_EQ(view.sizeHint().height(), 0) << c.name;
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

// A narrow pane cut items mid-word ("Cache 4410("), then laid them out one under another and
// ate the terminal: now each row stays one line, its end left out where it does not fit, and a
// value that still does not fit ends in an ellipsis with the whole text in its tooltip.
TEST(StatusLineView, NarrowPanesLeaveOutTheRowsEndAndElideWhatStillDoesNotFit)
{
    RecordingStatusMonitor monitor;
    const QString longName = QStringLiteral("A profile name far too long for any column of a narrow pane");
    StatusLineView view(monitor, layout({{"profileName", "cost", "effort", "version"}}), longName);
    const auto shownItems = [&view] {
        QList<QStringList> lines;
        QWidget* strip = view.findChild<QWidget*>(QStringLiteral("status-line-row"));
        for (QWidget* line : directChildren(strip, QStringLiteral("status-line-line"))) {
            QStringList ids;
            for (QWidget* column : directChildren(line, QStringLiteral("status-line-column"))) {
                for (QWidget* item : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (item->isVisibleTo(&view))
                        ids << item->property("itemID").toString();
                }
            }
            lines << ids;
        }
        return lines;
    };
    const struct {
        int width;
        QList<QStringList> shown;
    } cases[] = {
        {800, {{"profileName", "cost", "effort", "version"}}},
        {250, {{"profileName", "cost"}}},
        {120, {{"profileName"}}},
        {500, {{"profileName", "cost", "effort", "version"}}},
    };
    view.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        view.resize(c.width, 80);
        settle();
        EXPECT_EQ(shownItems(), c.shown);
        EXPECT_EQ(view.columnCount(), c.shown.first().size());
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

// The shown items' frames in the view, line by line from the top.
QList<QList<QPair<QString, QRect>>> shownFrames(QWidget& view)
{
    QList<QList<QPair<QString, QRect>>> lines;
    QWidget* strip = view.findChild<QWidget*>(QStringLiteral("status-line-row"));
    if (!strip)
        return lines;
    for (QWidget* line : directChildren(strip, QStringLiteral("status-line-line"))) {
        if (!line->isVisibleTo(&view))
            continue;
        QList<QPair<QString, QRect>> items;
        for (QWidget* item : line->findChildren<QWidget*>()) {
            if (item->objectName().startsWith(QStringLiteral("status-line-item-")) && item->isVisibleTo(&view))
                items << qMakePair(item->property("itemID").toString(),
                                   QRect(item->mapTo(&view, QPoint(0, 0)), item->size()));
        }
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second.x() < b.second.x(); });
        lines << items;
    }
    return lines;
}

// In a third of a 1200-pixel window the strip laid its 16 items out one under another and the
// terminal kept 4 rows; before that, half-width columns ran into each other ("Context Size
// 1000k⚠ Exceeds 200k") and Context Remaining showed its label alone.
TEST(StatusLineView, EveryWidthKeepsTheHeightAndTheItemsApartInsideTheStrip)
{
    RecordingStatusMonitor monitor;
    monitor.setCurrentData(fullStatusPayload());
    const QList<QStringList> rows = rowIDs(StatusLineConfig().rows);
    ASSERT_EQ(rows.size(), 4);

    for (const RowAlignment alignment : {RowAlignment::SpaceBetween, RowAlignment::Leading}) {
        StatusLineConfig config;
        config.rowAlignment = alignment;
        StatusLineView view(monitor, config, QStringLiteral("a-long-profile-name"));
        view.show();
        const int height = view.sizeHint().height();
        for (const int width : {1200, 900, 800, 590, 420, 390, 300, 270, 250, 200}) {
            SCOPED_TRACE(::testing::Message() << (alignment == RowAlignment::Leading ? "leading " : "columns ")
                                              << width);
            EXPECT_EQ(view.sizeHint().height(), height);
            view.resize(width, height);
            settle();
            EXPECT_EQ(view.shownRowCount(), 4);
            const QRect strip(QPoint(0, 0), view.size());
            const QList<QList<QPair<QString, QRect>>> lines = shownFrames(view);
            ASSERT_EQ(lines.size(), rows.size());
            QList<QRect> all;
            for (qsizetype r = 0; r < lines.size(); ++r) {
                // Items are left out from the row's end, never all of them.
                ASSERT_FALSE(lines[r].isEmpty()) << r;
                QStringList ids;
                for (const auto& [id, rect] : lines[r]) {
                    ids << id;
                    EXPECT_TRUE(strip.contains(rect)) << id.toStdString();
                    for (const QRect& other : all)
                        EXPECT_FALSE(other.intersects(rect)) << id.toStdString();
                    all << rect;
                }
                EXPECT_EQ(ids, rows[r].mid(0, ids.size()));
                for (qsizetype i = 1; i < lines[r].size(); ++i)
                    EXPECT_GE(lines[r][i].second.left() - lines[r][i - 1].second.right() - 1,
                              StatusLineView::kColumnGap)
                        << i;
            }
            // Shortened texts keep a few characters.
            for (QLabel* text : view.findChildren<QLabel*>()) {
                if ((text->objectName() == u"status-line-label" || text->objectName() == u"status-line-value") &&
                    text->isVisibleTo(&view)) {
                    EXPECT_GE(text->text().size(), 2) << text->toolTip().toStdString();
                }
            }
            // Where it is shown, Context Remaining shows its value whole, and it is shown down to
            // a third of the window.
            if (itemWidget(view, QStringLiteral("contextRemaining"))->isVisibleTo(&view)) {
                EXPECT_EQ(valueText(view, QStringLiteral("contextRemaining")), QStringLiteral("71%"));
            } else {
                EXPECT_LT(width, 270);
            }
            if (itemWidget(view, QStringLiteral("contextSize"))->isVisibleTo(&view)) {
                EXPECT_EQ(valueText(view, QStringLiteral("contextSize")), QStringLiteral("1000k"));
            }
        }
    }
}

// With 7 to 9 panes the strip was squeezed below its content and its lines were drawn over
// each other: a short strip leaves out rows from the bottom instead.
TEST(StatusLineView, AShortStripLeavesOutRowsFromTheBottom)
{
    RecordingStatusMonitor monitor;
    monitor.setCurrentData(fullStatusPayload());
    StatusLineView view(monitor, StatusLineConfig(), std::nullopt);
    view.show();
    const int full = view.sizeHint().height();
    // Four lines: 4 + 4 × line + 3 × 4 + 4.
    const int line = (full - 8 - 12) / 4;
    ASSERT_EQ(full, 8 + 4 * line + 12);
    EXPECT_EQ(view.minimumSizeHint().height(), 0);
    const struct {
        int height;
        int rows;
    } cases[] = {
        {full + 40, 4}, {full, 4},         {full - 1, 3},    {8 + 3 * line + 8, 3}, {8 + 2 * line + 4, 2},
        {8 + line + 3, 1}, {8 + line, 1}, {8 + line - 1, 0}, {0, 0},
    };
    const QList<QStringList> rows = rowIDs(StatusLineConfig().rows);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        view.resize(420, c.height);
        settle();
        EXPECT_EQ(view.shownRowCount(), c.rows);
        const QList<QList<QPair<QString, QRect>>> lines = shownFrames(view);
        ASSERT_EQ(lines.size(), c.rows);
        int bottom = -1;
        for (qsizetype r = 0; r < lines.size(); ++r) {
            // The top rows, in order, one below the other, all inside the strip.
            EXPECT_EQ(lines[r].first().first, rows[r].first());
            for (const auto& [id, rect] : lines[r]) {
                EXPECT_GT(rect.top(), bottom) << id.toStdString();
                EXPECT_LE(rect.bottom(), c.height - 1) << id.toStdString();
            }
            for (const auto& item : lines[r])
                bottom = std::max(bottom, item.second.bottom());
        }
    }
}

// Only Claude Code items on a Codex pane: the strip drew nothing yet stood 60 px high once the
// pane bounded it and its layout handed it the room.
TEST(StatusLineView, WithoutRowsItHasNoHeightWhateverItsParentDoes)
{
    RecordingStatusMonitor monitor(Harness::Codex);
    monitor.setCurrentData(fullStatusPayload());
    const StatusLineConfig none = layout({{"effort", "thinking"}});
    const StatusLineConfig some = layout({{"model", "cost"}});
    const struct {
        const char* name;
        // The terminal above the strip: -1 none; 0 taking all it gets; otherwise at most this.
        int body;
        // The bound the pane puts on the strip; -1 none.
        int bound;
    } cases[] = {
        {"below a terminal that takes all", 0, 60},
        {"below a terminal that takes all, unbounded", 0, -1},
        {"below a short terminal", 100, 60},
        {"below a short terminal, unbounded", 100, -1},
        {"alone in its column", -1, 60},
        {"alone in its column, unbounded", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        auto* column = new QVBoxLayout(&parent);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QWidget* body = nullptr;
        if (c.body >= 0) {
            body = new QWidget(&parent);
            body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
            if (c.body > 0)
                body->setMaximumHeight(c.body);
            column->addWidget(body, 1);
        }
        auto* view = new StatusLineView(monitor, none, std::nullopt, &parent);
        column->addWidget(view);
        if (c.bound >= 0)
            view->setMaximumHeight(c.bound);
        // The room on screen: a hidden strip takes none.
        const auto room = [view] { return view->isVisible() ? view->height() : 0; };
        parent.resize(400, 300);
        parent.show();
        // The pane shows its strip, as it does every one it makes.
        view->show();
        for (const int height : {300, 500, 240}) {
            parent.resize(400, height);
            settle();
            EXPECT_EQ(room(), 0) << height;
            EXPECT_EQ(view->height(), 0) << height;
            if (c.body == 0) {
                EXPECT_EQ(body->height(), height);
            }
        }

        // Rows that appear take their lines; when they go, so does the height.
        view->setConfig(some);
        settle();
        EXPECT_GT(room(), 0);
        EXPECT_EQ(view->shownRowCount(), 1);
        view->setConfig(none);
        settle();
        EXPECT_EQ(room(), 0);
        EXPECT_EQ(view->height(), 0);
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
