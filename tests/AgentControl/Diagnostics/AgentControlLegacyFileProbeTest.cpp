/*
 * Checks that the probe for legacy files reports name, existence and size from the folder above
 * the tracing directory without opening the files.
 */
#include "DiagnosticsReaderFixture.h"

#include <sys/stat.h>

namespace zenquil::diagnosticstest {
namespace {

using Router = AgentControlDiagnosticsRouter;

QString appFolder()
{
    return QFileInfo(PersistenceHelpers::resolvedTracingDirectory()).path();
}

TEST(AgentControlLegacyFileProbeTest, ReportsNameExistenceAndSizeFromTheApplicationFolder)
{
    testing::ScopedTestHome home;
    EXPECT_EQ(Router::legacyFileInfo("debug-trace.log"), (AgentControlDiagnosticFileInfo{"debug-trace.log", false, 0}));

    writeFile(QDir(appFolder()).filePath("debug-trace.log"), "12345");
    EXPECT_EQ(Router::legacyFileInfo("debug-trace.log"), (AgentControlDiagnosticFileInfo{"debug-trace.log", true, 5}));
    EXPECT_EQ(Router::legacyFileInfo("traces.jsonl"), (AgentControlDiagnosticFileInfo{"traces.jsonl", false, 0}));

    // A folder under a known name counts as existing, with size 0 instead of the size the file
    // system gives for it.
    ASSERT_TRUE(QDir().mkpath(QDir(appFolder()).filePath("traces.jsonl")));
    EXPECT_EQ(Router::legacyFileInfo("traces.jsonl"), (AgentControlDiagnosticFileInfo{"traces.jsonl", true, 0}));
}

TEST(AgentControlLegacyFileProbeTest, NeverOpensTheFile)
{
    testing::ScopedTestHome home;
    const QString unreadable = QDir(appFolder()).filePath("debug-trace.log");
    writeFile(unreadable, "1234567");
    // Opening a FIFO for reading would block until a writer came.
    const QString fifo = QDir(appFolder()).filePath("traces.jsonl");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    testing::ScopedFilePermissionChecks permissions;
    ASSERT_TRUE(permissions.ok());
    // The mode is taken away after the seven bytes are written. Asking for the size needs no right
    // to read the file itself, so 7 must still come back; for the FIFO the size is 0.
    ASSERT_EQ(::chmod(QFile::encodeName(unreadable).constData(), 0), 0);
    EXPECT_EQ(Router::legacyFileInfo("debug-trace.log"), (AgentControlDiagnosticFileInfo{"debug-trace.log", true, 7}));
    EXPECT_EQ(Router::legacyFileInfo("traces.jsonl"), (AgentControlDiagnosticFileInfo{"traces.jsonl", true, 0}));
}

} // namespace
} // namespace zenquil::diagnosticstest
