#include "Platform/Terminal/PtyProcess.h"
#include "Services/StatusMonitor/Claude/ClaudeMonitorTestSupport.h"
#include "support/TestPeers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;

class ClaudePeerTest : public testing::ClaudeMonitorTestBase {};

// The real CLI, offline, with the settings we write: it must accept every key and hook.
TEST_F(ClaudePeerTest, TheRealCliAcceptsOurSettings)
{
    const QString claude = test::requirePeerCommand(QStringLiteral("claude"));
    ASSERT_FALSE(claude.isEmpty());
    const QString project = path(QStringLiteral("project"));
    QDir().mkpath(project);
    const QString homeDir = home.path(QStringLiteral("home"));
    // Onboarding done, the folder trusted and a made-up key accepted, so the CLI gets as far
    // as reading its settings without a network.
    ASSERT_TRUE(testing::writeFile(
        homeDir + QStringLiteral("/.claude.json"),
        QStringLiteral(R"({"hasCompletedOnboarding":true,"theme":"dark","projects":{"%1":{"hasTrustDialogAccepted":true}},"customApiKeyResponses":{"approved":["sk-ant-offline-test"],"rejected":[]}})")
            .arg(project)
            .toUtf8()));
    StatusLineMonitor& m = claudeMonitor(project);
    m.start();

    PtyProcess process;
    QByteArray output;
    process.onOutput = [&](QByteArrayView bytes) {
        output.append(bytes.data(), bytes.size());
        return bytes.size();
    };
    PtyProcess::Options options;
    options.executable = claude;
    options.arguments = {QStringLiteral("--settings"), m.prepareLaunch().commandFile};
    options.workingDirectory = project;
    options.environment = {QStringLiteral("HOME=") + homeDir, QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
                           QStringLiteral("TERM=xterm-256color"), QStringLiteral("ANTHROPIC_API_KEY=sk-ant-offline-test"),
                           QStringLiteral("ANTHROPIC_BASE_URL=http://127.0.0.1:9"), QStringLiteral("DISABLE_AUTOUPDATER=1"),
                           QStringLiteral("XDG_CONFIG_HOME=") + qEnvironmentVariable("XDG_CONFIG_HOME"),
                           QStringLiteral("XDG_DATA_HOME=") + qEnvironmentVariable("XDG_DATA_HOME")};
    ASSERT_EQ(process.start(options), 0);
    const auto text = [&] {
        static const QRegularExpression escapes(QStringLiteral("\x1b(\\[[0-9;?<>=]*[A-Za-z]|\\][^\x07]*\x07|[=>()][0-9A-B]?)|\\s"));
        return QString::fromUtf8(output).remove(escapes);
    };
    const auto networkScreen = [&] { return text().contains(QStringLiteral("Unabletoconnect")); };
    // Its status document reaches the pane through our command and decodes, or the CLI stops
    // at its network screen; either way within 20 s.
    testing::waitUntil([&] {
        return (m.currentData() && m.currentData()->model) || networkScreen() || process.hasFinished();
    }, 20s);
    testing::spinEventLoop(1s);
    EXPECT_FALSE(text().contains(QStringLiteral("SettingsError"))) << text().toStdString();
    EXPECT_FALSE(text().contains(QStringLiteral("Fileswitherrors"))) << text().toStdString();
    EXPECT_TRUE(process.isRunning() || networkScreen()) << text().toStdString();
    if (process.isRunning()) {
        EXPECT_TRUE((m.currentData() && m.currentData()->model) || networkScreen()) << text().toStdString();
    }
    process.terminate();
    testing::waitUntil([&] { return process.hasFinished(); }, 10s);
}

} // namespace
} // namespace zenquil
