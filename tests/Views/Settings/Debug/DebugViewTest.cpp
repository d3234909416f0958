/*
 * Checks what flipping debug mode sets off: the file is saved, and after a good save tracing and
 * then the invariant reporter are configured again. makePage() replaces actions of the page with
 * ones that append to a shared call log, so tests compare whole sequences and not just end states.
 * A test prepares the settings or the folder before it calls makePage(), because from then on the
 * writer follows the settings. The dashboard buttons feed the same log, and no window is opened.
 */
#include "Views/Settings/Debug/DebugView.h"

#include "Models/AppSettings.h"
#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/PrivateFile.h"
#include "support/ScopedSettingsWriter.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace zenquil;
using zenquil::testing::ScopedTestHome;

namespace {

// Each test gets its own home, settings, tracing and reporter, while the log sinks are global and
// have to be swapped and put back around it.
class DebugViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both sinks drop what they get, so log records made during a test go nowhere.
        AppLog::setJournalSinkForTesting([](const AppLog::JournalRecord&) {});
        AppLog::setStderrSinkForTesting([](const QByteArray&) {});
    }
    void TearDown() override
    {
        // The page goes before the writer, and both go before the fixture's members, which their
        // callbacks use through the captured pointer.
        page.reset();
        writer.reset();
        // Delivers events that are still posted while the members they may touch exist.
        QCoreApplication::sendPostedEvents();
        AppLog::setJournalSinkForTesting({});
        // Goes back to the sink shared by the tests and not to an empty function, unlike the
        // journal sink above.
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
    }

    // The real settings file; tracing and the reporter are this test's own, and every step is logged.
    void makePage()
    {
        // The settings writer follows from here on; its writes of the file are logged first.
        writer = std::make_unique<zenquil::testing::ScopedSettingsWriter>(settings);
        // Slots of one signal run in the order they were connected, and the page does not exist
        // yet, so the save is logged ahead of anything the page does on this signal. The
        // connection has no context object and lasts until the writer is destroyed.
        QObject::connect(&writer->writer(), &SettingsWriter::written, [this](const QString& file, bool ok) {
            // Saves of other files stay out of the log. Booleans print as 1 or 0, so "save 1 0"
            // means debug mode on and the write failed.
            if (file == QLatin1String(SettingsPersistence::debugFile))
                calls.append(QStringLiteral("save %1 %2").arg(settings.debugModeEnabled()).arg(ok));
        });
        DebugView::Actions actions = DebugView::Actions::standard();
        // Logs first and then really configures, so a test can check both the order and the
        // effect. Output goes below the test home.
        actions.configureTracing = [this](const AppSettings& s) {
            calls.append("tracing");
            tracing.configure(s.debugModeEnabled(), home.path("traces"));
        };
        actions.configureInvariantReporter = [this](const AppSettings& s) {
            calls.append("reporter");
            reporter.configure(s.debugModeEnabled(), home.path("invariants"));
        };
        actions.recordWindowRequest = [this](const QString& id) { calls.append("request " + id); };
        actions.openWindow = [this](const QString& id) { calls.append("open " + id); };
        page = std::make_unique<DebugView>(settings, std::move(actions));
        // Needed, as a page that is not on screen does not follow the setting.
        page->show();
        toggle = page->findChild<QCheckBox*>("settings-debug-mode-toggle");
        // ASSERT macros need a function returning void, and they leave this function alone, not
        // the calling test.
        ASSERT_NE(toggle, nullptr);
    }
    // The file name is spelled out here, so the tests also pin the name on disk.
    QString settingsFile() const { return SettingsPersistence::appSupportDir() + "/debug-settings.json"; }
    // Keeps "nothing saved" apart from "saved as off": empty bytes give nullopt, and any other
    // content must carry a numeric schemaVersion.
    std::optional<bool> savedFlag() const
    {
        const QByteArray bytes = zenquil::testing::readFile(settingsFile());
        if (bytes.isEmpty())
            return std::nullopt;
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        EXPECT_TRUE(o.value("schemaVersion").isDouble());
        return o.value("enabled").toBool();
    }

    ScopedTestHome home;
    AppSettings settings;
    // Declared before the reporter, which is built on it and must be destroyed first.
    TracingService tracing;
    InvariantReporter reporter{tracing};
    QStringList calls;
    std::unique_ptr<zenquil::testing::ScopedSettingsWriter> writer;
    std::unique_ptr<DebugView> page;
    // Owned by the page, so it is stale after page.reset() until makePage() looks it up again.
    QCheckBox* toggle = nullptr;
};

TEST_F(DebugViewTest, ShowingThePageWritesAndReconfiguresNothing)
{
    for (bool enabled : {false, true}) {
        // Only a page on screen follows the setting.
        page.reset();
        // With no writer attached, switching the setting to true in the second pass leaves no file
        // behind.
        writer.reset();
        settings.setDebugModeEnabled(enabled);
        makePage();
        // Gives queued work a chance to run, so a late write or call would show up in the checks
        // below.
        QCoreApplication::processEvents();
        EXPECT_EQ(toggle->isChecked(), enabled);
        EXPECT_TRUE(toggle->text().isEmpty());
        EXPECT_EQ(toggle->accessibleName(), "Enable Debug Mode");
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_FALSE(QFile::exists(settingsFile()));
    }
}

TEST_F(DebugViewTest, TheSwitchSavesThenReconfiguresTracingBeforeTheReporter)
{
    makePage();
    QTest::mouseClick(toggle, Qt::LeftButton);
    writer->waitForWrites();
    EXPECT_TRUE(settings.debugModeEnabled());
    // One comparison covers all three rules: the save comes first, tracing precedes the reporter,
    // and nothing happens twice.
    EXPECT_EQ(calls, (QStringList{"save 1 1", "tracing", "reporter"}));
    EXPECT_EQ(savedFlag(), true);
    // Readable and writable by the owner alone.
    EXPECT_EQ(zenquil::testing::fileMode(settingsFile()), 0600);
    EXPECT_TRUE(tracing.isEnabled());
    // The reporter now writes the log.
    reporter.violated(InvariantCatalog::get(InvariantCatalog::Rule::GitHubCliAvailable));
    EXPECT_TRUE(QFile::exists(home.path("invariants/invariants.jsonl")));

    // A change made elsewhere is followed, saved and applied the same way.
    calls.clear();
    // Goes through the settings and not the switch, yet must give the same three steps with 0 as
    // the value.
    settings.setDebugModeEnabled(false);
    writer->waitForWrites();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(calls, (QStringList{"save 0 1", "tracing", "reporter"}));
    EXPECT_EQ(savedFlag(), false);
    EXPECT_FALSE(tracing.isEnabled());
}

TEST_F(DebugViewTest, AFailedSaveKeepsTheNewValueButLeavesTracingAndTheReporterAlone)
{
    // A plain file where the settings folder belongs.
    const QString folder = SettingsPersistence::appSupportDir();
    // With a file at the folder's path nothing can be created beneath it, so the save is bound to
    // fail. This has to be done before the writer starts.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(PrivateFile::write(folder, "x"));
    makePage();
    QTest::mouseClick(toggle, Qt::LeftButton);
    writer->waitForWrites();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(settings.debugModeEnabled());
    // The log ends after the failed save, while the switch and the setting both stay on.
    EXPECT_EQ(calls, QStringList{"save 1 0"});
    EXPECT_FALSE(tracing.isEnabled());
}

TEST_F(DebugViewTest, EachDashboardButtonAsksForItsWindowBeforeOpeningIt)
{
    makePage();
    auto* trace = page->findChild<QPushButton*>("settings-open-trace-dashboard-button");
    auto* invariants = page->findChild<QPushButton*>("settings-open-invariant-dashboard-button");
    ASSERT_NE(trace, nullptr);
    ASSERT_NE(invariants, nullptr);
    EXPECT_EQ(trace->text(), "Open Trace Dashboard");
    EXPECT_EQ(invariants->text(), "Open Invariant Dashboard");
    QTest::mouseClick(trace, Qt::LeftButton);
    // The second click on the same button must give a full request and open pair again, with no
    // memory of the first.
    QTest::mouseClick(trace, Qt::LeftButton);
    QTest::mouseClick(invariants, Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"request trace-dashboard", "open trace-dashboard", "request trace-dashboard",
                                  "open trace-dashboard", "request invariant-dashboard", "open invariant-dashboard"}));
}

} // namespace
