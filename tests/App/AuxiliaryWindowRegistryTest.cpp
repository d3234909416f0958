#include "App/AuxiliaryWindowRegistry.h"
#include "Platform/Invariants/Invariant.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/TracingService.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace zenquil {
namespace {

using Violation = std::pair<QString, QString>; // window.title, window.id

class AuxiliaryWindowRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuxiliaryWindowRegistry::resetForTesting();
        previousBuilder_ = AuxiliaryWindowRegistry::setWindowBuilder([this](const QString& id, const QString& title) {
            ++builds_;
            auto* window = new QWidget(nullptr, Qt::Window);
            window->setObjectName(id);
            window->setWindowTitle(title);
            return window;
        });
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
        InvariantReporter::shared().setTestCaptureEnabled(true);
        InvariantReporter::shared().clearViolationsForTesting();
    }
    void TearDown() override
    {
        windows_.clear();
        AuxiliaryWindowRegistry::resetForTesting();
        AuxiliaryWindowRegistry::setWindowBuilder(previousBuilder_);
        InvariantReporter::shared().clearViolationsForTesting();
        InvariantReporter::shared().setTestCaptureEnabled(false);
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }

    static std::vector<Violation> violations()
    {
        std::vector<Violation> found;
        for (const InvariantViolation& v : InvariantReporter::shared().violationsForTesting())
            found.emplace_back(v.context.value(QStringLiteral("window.title")), v.context.value(QStringLiteral("window.id")));
        return found;
    }
    static QList<SpanAttributes> checkEvents()
    {
        QList<SpanAttributes> found;
        for (const auto& e : TracingService::shared().recordedEventsForTesting()) {
            if (e.name == QLatin1String(AuxiliaryWindowRegistry::kCheckedEventName))
                found.append(e.attributes);
        }
        return found;
    }
    QWidget* showWindow(const QString& title, bool visible = true, Qt::WindowFlags flags = Qt::Window)
    {
        auto window = std::make_unique<QWidget>(nullptr, flags);
        window->setWindowTitle(title);
        window->resize(200, 100);
        if (visible)
            window->show();
        else
            window->winId(); // exists as a platform window, never shown
        windows_.push_back(std::move(window));
        return windows_.back().get();
    }

    AuxiliaryWindowRegistry::WindowBuilder previousBuilder_;
    std::vector<std::unique_ptr<QWidget>> windows_;
    int builds_ = 0;
};

TEST_F(AuxiliaryWindowRegistryTest, CheckReportsEveryUnrequestedDashboardTitle)
{
    const QString trace = QStringLiteral("Trace Dashboard");
    const QString invariant = QStringLiteral("Invariant Dashboard");
    const QString traceID = QStringLiteral("trace-dashboard");
    const QString invariantID = QStringLiteral("invariant-dashboard");
    const struct {
        const char* name;
        QStringList titles;
        QSet<QString> requested;
        bool result;
        std::vector<Violation> reported;
    } cases[] = {
        {"no windows", {}, {}, true, {}},
        {"main window only", {QStringLiteral("Zenquil")}, {}, true, {}},
        {"unrequested trace dashboard", {QStringLiteral("Zenquil"), trace}, {}, false, {{trace, traceID}}},
        {"requested trace dashboard", {QStringLiteral("Zenquil"), trace}, {traceID}, true, {}},
        {"the other one requested", {trace}, {invariantID}, false, {{trace, traceID}}},
        {"every occurrence counts", {invariant, trace, trace}, {}, false,
         {{invariant, invariantID}, {trace, traceID}, {trace, traceID}}},
        {"titles match exactly", {QStringLiteral("trace dashboard"), QStringLiteral("Trace Dashboard ")}, {}, true, {}},
    };
    for (const auto& c : cases) {
        InvariantReporter::shared().clearViolationsForTesting();
        EXPECT_EQ(AuxiliaryWindowRegistry::check(c.titles, c.requested), c.result) << c.name;
        EXPECT_EQ(violations(), c.reported) << c.name;
    }
}

TEST_F(AuxiliaryWindowRegistryTest, AViolationCarriesTheLaunchRule)
{
    AuxiliaryWindowRegistry::check({QStringLiteral("Invariant Dashboard")}, {});
    const QList<InvariantViolation> found = InvariantReporter::shared().violationsForTesting();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].invariantID, QStringLiteral("app.launch.auxiliary_windows_closed"));
    EXPECT_EQ(found[0].integration, QStringLiteral("App Launch"));
    EXPECT_EQ(found[0].severity, Invariant::Severity::Error);
    EXPECT_EQ(found[0].description,
              QStringLiteral("An auxiliary dashboard window must not be open unless something explicitly requested it."));
    int traced = 0;
    for (const auto& e : TracingService::shared().recordedEventsForTesting())
        traced += e.name == QLatin1String("app.launch.auxiliary_window_opened");
    EXPECT_EQ(traced, 1);
}

TEST_F(AuxiliaryWindowRegistryTest, TheTitlesAndIdsAgree)
{
    const QHash<QString, QString>& map = AuxiliaryWindowRegistry::auxiliaryWindowIDsByTitle();
    EXPECT_EQ(map.size(), 2);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        EXPECT_EQ(AuxiliaryWindowRegistry::titleForWindowID(it.value()), it.key()) << it.key().toStdString();
    EXPECT_EQ(map.value(QStringLiteral("Trace Dashboard")), QStringLiteral("trace-dashboard"));
    EXPECT_TRUE(AuxiliaryWindowRegistry::titleForWindowID(QStringLiteral("settings")).isEmpty());
}

TEST_F(AuxiliaryWindowRegistryTest, CheckOpenWindowsRecordsWhatItSawAndChecksOnlyVisibleWindows)
{
    // Nothing visible: an empty list, no violation.
    EXPECT_TRUE(AuxiliaryWindowRegistry::checkOpenWindows());
    ASSERT_EQ(checkEvents().size(), 1);
    EXPECT_EQ(checkEvents()[0], (SpanAttributes{{QStringLiteral("window.titles"), QString()},
                                                {QStringLiteral("window.requested_ids"), QString()}}));

    showWindow(QStringLiteral("Zenquil"));
    showWindow(QStringLiteral("Trace Dashboard"));
    showWindow(QStringLiteral("Invariant Dashboard"), false);
    showWindow(QStringLiteral("Find"), true, Qt::Dialog);
    // A tooltip is a top-level window without a title: not one of the application's windows.
    showWindow(QString(), true, Qt::ToolTip);
    TracingService::shared().setRecordedEventsForTesting({});
    EXPECT_FALSE(AuxiliaryWindowRegistry::checkOpenWindows());
    EXPECT_EQ(violations(), (std::vector<Violation>{{QStringLiteral("Trace Dashboard"), QStringLiteral("trace-dashboard")}}));
    ASSERT_EQ(checkEvents().size(), 1);
    QStringList titles = checkEvents()[0].value(QStringLiteral("window.titles")).split(QLatin1Char(','));
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Find"), QStringLiteral("Trace Dashboard"), QStringLiteral("Zenquil")}));

    // Requested in the other order, recorded sorted.
    AuxiliaryWindowRegistry::requestedWindowIDs().insert(QStringLiteral("trace-dashboard"));
    AuxiliaryWindowRegistry::requestedWindowIDs().insert(QStringLiteral("invariant-dashboard"));
    InvariantReporter::shared().clearViolationsForTesting();
    TracingService::shared().setRecordedEventsForTesting({});
    EXPECT_TRUE(AuxiliaryWindowRegistry::checkOpenWindows());
    EXPECT_TRUE(violations().empty());
    EXPECT_EQ(checkEvents().value(0).value(QStringLiteral("window.requested_ids")),
              QStringLiteral("invariant-dashboard,trace-dashboard"));
}

TEST_F(AuxiliaryWindowRegistryTest, OpenBuildsOnceReusesAfterCloseAndOnlyARequestCounts)
{
    QWidget* trace = AuxiliaryWindowRegistry::requestWindow(QStringLiteral("trace-dashboard"));
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->isVisible());
    EXPECT_EQ(trace->windowTitle(), QStringLiteral("Trace Dashboard"));
    EXPECT_TRUE(AuxiliaryWindowRegistry::requestedWindowIDs().contains(QStringLiteral("trace-dashboard")));

    AuxiliaryWindowRegistry::closeWindow(QStringLiteral("trace-dashboard"));
    EXPECT_FALSE(trace->isVisible());
    // Closed, then opened again by any means: the same window, still requested.
    EXPECT_EQ(AuxiliaryWindowRegistry::openWindow(QStringLiteral("trace-dashboard")), trace);
    EXPECT_TRUE(trace->isVisible());
    EXPECT_EQ(builds_, 1);
    EXPECT_TRUE(AuxiliaryWindowRegistry::checkOpenWindows());

    // Opened without a request: reported.
    QWidget* invariant = AuxiliaryWindowRegistry::openWindow(QStringLiteral("invariant-dashboard"));
    ASSERT_NE(invariant, nullptr);
    EXPECT_FALSE(AuxiliaryWindowRegistry::requestedWindowIDs().contains(QStringLiteral("invariant-dashboard")));
    EXPECT_FALSE(AuxiliaryWindowRegistry::checkOpenWindows());
    EXPECT_EQ(violations(),
              (std::vector<Violation>{{QStringLiteral("Invariant Dashboard"), QStringLiteral("invariant-dashboard")}}));
    EXPECT_EQ(builds_, 2);

    // A window its user deleted is built afresh.
    delete invariant;
    EXPECT_EQ(AuxiliaryWindowRegistry::window(QStringLiteral("invariant-dashboard")), nullptr);
    EXPECT_NE(AuxiliaryWindowRegistry::openWindow(QStringLiteral("invariant-dashboard")), nullptr);
    EXPECT_EQ(builds_, 3);

    AuxiliaryWindowRegistry::destroyWindows();
    EXPECT_EQ(AuxiliaryWindowRegistry::window(QStringLiteral("trace-dashboard")), nullptr);
    // The requests outlive the windows.
    EXPECT_TRUE(AuxiliaryWindowRegistry::requestedWindowIDs().contains(QStringLiteral("trace-dashboard")));
}

TEST_F(AuxiliaryWindowRegistryTest, UnknownIdsAndAMissingBuilderOpenNothing)
{
    EXPECT_EQ(AuxiliaryWindowRegistry::openWindow(QStringLiteral("main")), nullptr);
    EXPECT_EQ(builds_, 0);
    AuxiliaryWindowRegistry::setWindowBuilder({});
    EXPECT_EQ(AuxiliaryWindowRegistry::openWindow(QStringLiteral("trace-dashboard")), nullptr);
    AuxiliaryWindowRegistry::setWindowBuilder([](const QString&, const QString&) { return nullptr; });
    EXPECT_EQ(AuxiliaryWindowRegistry::openWindow(QStringLiteral("trace-dashboard")), nullptr);
    EXPECT_EQ(AuxiliaryWindowRegistry::window(QStringLiteral("trace-dashboard")), nullptr);
}

} // namespace
} // namespace zenquil
