/*
 * Compares the running executable with the one that the installed desktop entry would start, and
 * reports a difference through a callback. The tests work from the inside out: first the path
 * comparison with given values, then the parsing of an entry into a program name, and last the
 * full route from a file on disk through PATH and symlinks. Having no installed entry counts as a
 * pass. The lookups depend on the process environment, so changes to it are held in scoped
 * objects.
 */
#include "Platform/Process/BundleIdentityVerifier.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zenquil;
using zenquil::testing::ScopedEnvironmentVariable;

namespace {

struct Report {
    QString id;
    QMap<QString, QString> context;
};

// The sink captures this recorder's address, so the recorder must stay in place for as long as the
// sink may be called.
struct Recorder {
    QList<Report> reports;
    BundleIdentityVerifier::InvariantSink sink()
    {
        return [this](const QString& id, const QMap<QString, QString>& context) { reports.append({id, context}); };
    }
};

} // namespace

TEST(BundleIdentityVerifier, MismatchIsReportedWithItsContext)
{
    Recorder recorder;
    // No preferred program means nothing to compare, which passes. The second call passes because
    // /opt/./zenquil/zenquil is cleaned to /opt/zenquil/zenquil before the comparison.
    EXPECT_TRUE(BundleIdentityVerifier::checkPreferredURL("/opt/zenquil/zenquil", std::nullopt, "com.talmoro.zenquil",
                                                          recorder.sink()));
    EXPECT_TRUE(BundleIdentityVerifier::checkPreferredURL("/opt/zenquil/zenquil", "/opt/./zenquil/zenquil",
                                                          "com.talmoro.zenquil", recorder.sink()));
    EXPECT_TRUE(recorder.reports.isEmpty());

    EXPECT_FALSE(BundleIdentityVerifier::checkPreferredURL("/opt/zenquil/../zenquil/zenquil", "/usr/lib/zenquil/zenquil",
                                                           "com.talmoro.zenquil", recorder.sink()));
    // Stops here if nothing was reported, since the indexing below needs one entry.
    ASSERT_EQ(recorder.reports.size(), 1);
    EXPECT_EQ(recorder.reports[0].id, "app.bundle_identity.preferred_url");
    // The report holds the cleaned path, not the /opt/zenquil/../zenquil/zenquil that was passed
    // in.
    const QMap<QString, QString> expected{{"bundle.identifier", "com.talmoro.zenquil"},
                                          {"running.url", "/opt/zenquil/zenquil"},
                                          {"preferred.url", "/usr/lib/zenquil/zenquil"}};
    EXPECT_EQ(recorder.reports[0].context, expected);
}

TEST(BundleIdentityVerifier, ProgramOfADesktopEntry)
{
    struct Case {
        const char* name;
        QByteArray entry;
        std::optional<QString> expected;
    };
    // TryExec goes before Exec. From Exec the first word counts, after field codes such as %U are
    // dropped and %% becomes %. In the file \s is a space: inside quotes it stays in the word,
    // outside it ends the word, so /opt/My\sApp gives /opt/My. Keys with a language suffix,
    // comments and other groups are skipped, which leaves /right in the long case.
    const std::vector<Case> cases{
        {"TryExec wins", "[Desktop Entry]\nExec=/usr/bin/other %U\nTryExec=/usr/lib/zenquil/zenquil\n",
         "/usr/lib/zenquil/zenquil"},
        {"field codes dropped", "[Desktop Entry]\nExec=zenquil %U\n", "zenquil"},
        {"field code glued to the word", "[Desktop Entry]\nExec=zenquil%u --new\n", "zenquil"},
        {"quoted with a space", "[Desktop Entry]\nExec=\"/opt/My App/zenquil\" %F\n", "/opt/My App/zenquil"},
        // The string escapes apply first, then the quoting: \\" in the file is a quote.
        {"escaped quote inside quotes", "[Desktop Entry]\nExec=\"/opt/a\\\\\"b/zq\"\n", "/opt/a\"b/zq"},
        {"escaped space inside quotes", "[Desktop Entry]\nExec=\"/opt/My\\sApp/zq\" %u\n", "/opt/My App/zq"},
        {"escaped space outside quotes splits", "[Desktop Entry]\nExec=/opt/My\\sApp\n", "/opt/My"},
        {"double percent", "[Desktop Entry]\nExec=/opt/50%%/zq\n", "/opt/50%/zq"},
        {"other groups and localised keys ignored",
         "[Desktop Action new]\nExec=/wrong\n[Desktop Entry]\nExec[de]=/falsch\n# Exec=/comment\n Exec = /right -x\n",
         "/right"},
        {"no program", "[Desktop Entry]\nName=Zenquil\n", std::nullopt},
        {"only field codes", "[Desktop Entry]\nExec=%U\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BundleIdentityVerifier::programOfDesktopEntry(c.entry), c.expected) << c.name;
}

// The process's test home hides the machine's desktop entries: an installed Zenquil (or
// none) changes nothing a test sees, while the MIME database and icon themes stay readable.
TEST(BundleIdentityVerifier, TestsSeeNoDesktopEntryOfTheMachine)
{
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        EXPECT_FALSE(folder.startsWith(u"/usr/") || folder.startsWith(u"/etc/")) << folder.toStdString();
    EXPECT_EQ(BundleIdentityVerifier::preferredURL(), std::nullopt);
    const QStringList dataFolders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // Checked first so that the test also passes on a machine without a MIME database.
    if (QFileInfo::exists(QStringLiteral("/usr/share/mime"))) {
        EXPECT_TRUE(std::any_of(dataFolders.begin(), dataFolders.end(),
                                [](const QString& f) { return QFileInfo::exists(f + QStringLiteral("/mime")); }));
    }
}

TEST(BundleIdentityVerifier, InstalledDesktopEntryIsComparedWithTheRunningExecutable)
{
    zenquil::testing::ScopedTestHome home;
    QTemporaryDir systemData;
    // Points the system-wide lookup at an empty folder, which leaves the entry written below as
    // the one to be found.
    ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", QFile::encodeName(systemData.path()));
    const QString applications = home.dataHome() + "/applications";
    ASSERT_TRUE(QDir().mkpath(applications));
    const QString entry = applications + "/com.talmoro.zenquil.desktop";

    Recorder recorder;
    EXPECT_EQ(BundleIdentityVerifier::preferredURL(), std::nullopt);
    EXPECT_TRUE(BundleIdentityVerifier::verify("com.talmoro.zenquil", recorder.sink())) << "no entry passes";

    // A symlink to ourselves, found through PATH, resolves to the running executable.
    QTemporaryDir bin;
    const QString running = BundleIdentityVerifier::runningURL();
    ASSERT_TRUE(QFileInfo(running).isExecutable());
    ASSERT_TRUE(QFile::link(running, bin.filePath("zenquil-link")));
    ScopedEnvironmentVariable path("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    // A bare name forces the search in PATH. The result must then be the link's target, since the
    // link's own path differs from that of the running executable.
    ASSERT_TRUE(zenquil::testing::writeFile(entry, "[Desktop Entry]\nType=Application\nExec=zenquil-link %U\n"));
    EXPECT_EQ(BundleIdentityVerifier::preferredURL(), running);
    EXPECT_TRUE(BundleIdentityVerifier::verify("com.talmoro.zenquil", recorder.sink()));
    EXPECT_TRUE(recorder.reports.isEmpty());

    const QString other = zenquil::testing::writeScript(bin.path(), "other-copy", "exit 0");
    // The same file now names another program. The next verify has to read it again; an answer
    // remembered from the first entry would still pass.
    ASSERT_TRUE(zenquil::testing::writeFile(entry, "[Desktop Entry]\nExec=\"" + other.toUtf8() + "\"\n"));
    EXPECT_FALSE(BundleIdentityVerifier::verify("com.talmoro.zenquil", recorder.sink()));
    ASSERT_EQ(recorder.reports.size(), 1);
    // The report holds resolved paths, so the expected one is resolved too, in case the temporary
    // folder lies behind a symlink.
    EXPECT_EQ(recorder.reports[0].context.value("preferred.url"), QFileInfo(other).canonicalFilePath());
    EXPECT_EQ(recorder.reports[0].context.value("running.url"), running);
}
