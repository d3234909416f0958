/*
 * Checks how CursorHookSetup enters three commands into Cursor's hooks.json, writes the scripts
 * they run, and takes both away when the last owner leaves. Tests call acquire() and release() and
 * then read the files and the recorded events. Where a second running copy is needed, the
 * fixture's startChild() starts this same program again with a mode in its environment; a global
 * test environment sees the mode before any test runs, carries it out and ends the process with a
 * result code. Parent and child share one home folder and so edit the same files. Owners are held
 * by release() or by the end of their process, which the tests with children try in both ways.
 */
#include "Services/StatusMonitor/Cursor/CursorHookSetup.h"
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Support/JsonReader.h"
#include "Support/Uuid.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::fileMode;
using testing::readFile;
using testing::writeFile;

// Compared letter for letter with the entries in hooks.json. The paths are relative, which sets
// our own entries apart from one that names the same script by its full path.
const QString kLifecycleCommand = QStringLiteral("./hooks/zenquil-cursor-lifecycle-hook.sh");
const QString kHookCommand = QStringLiteral("./hooks/zenquil-cursor-hook.sh");
const QString kStopCommand = QStringLiteral("./hooks/zenquil-cursor-stop-hook.sh");

// A file that does not parse to an object reads as an empty one: commands() is then empty and
// registeredOnce() false.
QJsonObject readConfig()
{
    return JsonReader::parseObject(readFile(CursorHookSetup::hooksConfigPath())).value_or(QJsonObject());
}

// Gives one string for each entry, so positions are kept: an entry that is no object, or has no
// command, becomes an empty string. An event that is absent or holds something other than a list
// gives an empty list.
QStringList commands(const QJsonObject& config, const QString& event)
{
    QStringList list;
    for (const QJsonValue& entry : config.value(QStringLiteral("hooks")).toObject().value(event).toArray())
        list << entry.toObject().value(QStringLiteral("command")).toString();
    return list;
}

// How many times each of our commands is registered under its event.
bool registeredOnce(const QJsonObject& config)
{
    // Exactly one, so a doubled entry fails as well as a missing one.
    return commands(config, QStringLiteral("beforeSubmitPrompt")).count(kLifecycleCommand) == 1
           && commands(config, QStringLiteral("afterAgentResponse")).count(kHookCommand) == 1
           && commands(config, QStringLiteral("stop")).count(kStopCommand) == 1;
}

QString scriptPath(const char* name) { return CursorHookSetup::scriptsDirectoryPath() + QLatin1Char('/') + name; }

// --- a second copy of the application -------------------------------------------------------
// This test program started again with ZENQUIL_CURSOR_HOOK_CHILD set edits the registration as
// another running copy would, and exits before any test runs.

int runChild(const QByteArray& mode)
{
    // Points the child at the parent's test home before anything asks CursorHookSetup for a path.
    // Results: 0 for success, 2 for an unknown mode, 3 when acquire() failed, 4 when the
    // registration was not as expected while owned.
    qputenv("HOME", qgetenv("ZENQUIL_CURSOR_HOOK_CHILD_HOME"));
    const QUuid owner = Uuid::create();
    if (mode.startsWith("cycle:")) {
        // Drops the six characters of "cycle:", so "cycle:25" gives 25 rounds.
        const int rounds = mode.mid(6).toInt();
        for (int i = 0; i < rounds; ++i) {
            // acquire() returns an error or nothing, so a value here means failure.
            if (CursorHookSetup::acquire(owner))
                return 3;
            // While we own it nobody may take it away, whatever the other copy does meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const QJsonObject config = readConfig();
            // The other tool's stop entry must be there exactly once too, so this mode needs a
            // configuration that the parent has prepared with it.
            if (!registeredOnce(config) || commands(config, QStringLiteral("stop")).count(QStringLiteral("other-tool")) != 1)
                return 4;
            CursorHookSetup::release(owner);
        }
        return 0;
    }
    if (mode == "hold") {
        if (CursorHookSetup::acquire(owner))
            return 3;
        // endl also flushes. The parent reads this through a pipe, where the line could otherwise
        // stay in the buffer while the child waits below.
        std::cout << "ready" << std::endl;
        std::string line;
        // Holds the ownership until the parent sends a line. If the input just ends, line stays
        // empty and the child leaves without a release.
        std::getline(std::cin, line);
        if (line == "release")
            CursorHookSetup::release(owner);
        return 0;
    }
    return 2;
}

// Makes this process the second copy when the variable is set; in a normal run it does nothing.
// The SetUp() of a global environment comes before the first test's fixture.
class ChildModeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QByteArray mode = qgetenv("ZENQUIL_CURSOR_HOOK_CHILD");
        // _Exit ends the process at once, without destructors, exit handlers or flushing, so no
        // test runs and no teardown touches the home folder shared with the parent.
        if (!mode.isEmpty())
            std::_Exit(runChild(mode));
    }
};
// Runs during static initialisation, so the environment is known before googletest starts.
// googletest takes ownership of the object; the variable exists only to have the call made.
[[maybe_unused]] ::testing::Environment* const childModeEnvironment =
    ::testing::AddGlobalTestEnvironment(new ChildModeEnvironment);

class CursorHookSetupTest : public testing::StatusMonitorTestBase {
protected:
    // The timeout is static, so a test that shortens it would otherwise pass the short value on to
    // the next one.
    ~CursorHookSetupTest() override { CursorHookSetup::setLockTimeoutForTesting(5000ms); }

    // The caller owns the child. Destroying a QProcess that still runs kills it, so the pointer
    // has to be kept for as long as the child is needed.
    std::unique_ptr<QProcess> startChild(const QByteArray& mode)
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENQUIL_CURSOR_HOOK_CHILD"), QString::fromLatin1(mode));
        environment.insert(QStringLiteral("ZENQUIL_CURSOR_HOOK_CHILD_HOME"), home.home());
        child->setProcessEnvironment(environment);
        // The child's errors go straight to our own error output, while its standard output stays
        // readable here for the "ready" line.
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // googletest sets up no environment when the filter leaves no test to run, so the filter
        // has to name a test that exists. That test is not run in the child, which ends before it.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=CursorHookSetupTest.TheScriptsAreTheExactTexts")});
        EXPECT_TRUE(child->waitForStarted(10000));
        return child;
    }

    QStringList spanNames() const { return eventNames(QStringLiteral("statusline.cursor.hooks.")); }
    QString lastAttribute(const QString& name, const QString& key) const
    {
        // The last matching event wins. Without one the result is empty, so comparing it with a
        // non-empty text also proves that the event was recorded.
        QString value;
        for (const TracingService::RecordedEvent& e : events()) {
            if (e.name == name)
                value = e.attributes.value(key);
        }
        return value;
    }
};

TEST_F(CursorHookSetupTest, TheScriptsAreTheExactTexts)
{
    // Cursor runs these; a stray space in a guard changes what they do.
    const QByteArray stop = CursorHookSetup::stopScript();
    // The runs of spaces belong to the script. The input is stored once and copied twice, and the
    // branch is taken only if all three steps succeed.
    EXPECT_TRUE(stop.contains("  if cat > \"$temporary\"     && cp \"$temporary\" \"$attentionTemporary\"     && "
                              "cp \"$temporary\" \"$lifecycleTemporary\"; then\n"));
    EXPECT_EQ(stop.count('\n'), 15);
    const QByteArray hook = CursorHookSetup::hookScript();
    EXPECT_EQ(hook.count('\n'), 13);
    EXPECT_TRUE(hook.contains("  temporary=\"$ZENQUIL_CURSOR_HOOK_DIR/.hook.json.$$\"\n"));
    EXPECT_TRUE(hook.contains("    mv -f \"$temporary\" \"$ZENQUIL_CURSOR_HOOK_DIR/hook.json\"\n"));
    // The lifecycle script is the hook script with another file name, in the temporary file and in
    // the final one. Deriving it here ties each of its other lines to the hook script, so a change
    // to one has to be made to both.
    QByteArray lifecycle = hook;
    lifecycle.replace(".hook.json.", ".lifecycle.json.").replace("/hook.json\"", "/lifecycle.json\"");
    EXPECT_EQ(CursorHookSetup::lifecycleScript(), lifecycle);
    for (const QByteArray& script : {hook, stop, lifecycle}) {
        // umask 077 keeps the files a script creates to their owner. The last line returns 0
        // however the condition above it turned out.
        EXPECT_TRUE(script.startsWith("#!/bin/bash\numask 077\n"));
        EXPECT_TRUE(script.endsWith("fi\nexit 0\n"));
    }
}

TEST_F(CursorHookSetupTest, InstallsIntoAFreshHomeAndRemovesAgain)
{
    const QUuid owner = Uuid::create();
    ASSERT_EQ(CursorHookSetup::acquire(owner), std::nullopt);

    const QJsonObject installed = readConfig();
    EXPECT_EQ(installed.value(QStringLiteral("version")).toInt(), 1);
    // QJsonObject returns its keys sorted, hence the alphabetical order.
    EXPECT_EQ(installed.value(QStringLiteral("hooks")).toObject().keys(),
              (QStringList{QStringLiteral("afterAgentResponse"), QStringLiteral("beforeSubmitPrompt"), QStringLiteral("stop")}));
    for (const auto& [event, command] : {std::pair{"beforeSubmitPrompt", kLifecycleCommand},
                                         std::pair{"afterAgentResponse", kHookCommand}, std::pair{"stop", kStopCommand}}) {
        const QJsonArray entries =
            installed.value(QStringLiteral("hooks")).toObject().value(QString::fromLatin1(event)).toArray();
        ASSERT_EQ(entries.size(), 1) << event;
        // Compares the whole entry, so any member beside command would fail.
        EXPECT_EQ(entries.first().toObject(), (QJsonObject{{QStringLiteral("command"), command}})) << event;
    }
    const std::pair<const char*, QByteArray> scripts[] = {{"zenquil-cursor-hook.sh", CursorHookSetup::hookScript()},
                                                          {"zenquil-cursor-stop-hook.sh", CursorHookSetup::stopScript()},
                                                          {"zenquil-cursor-lifecycle-hook.sh", CursorHookSetup::lifecycleScript()}};
    for (const auto& [name, text] : scripts) {
        EXPECT_EQ(readFile(scriptPath(name)), text) << name;
        EXPECT_EQ(fileMode(scriptPath(name)), 0755) << name;
    }
    EXPECT_EQ(lastAttribute(QStringLiteral("statusline.cursor.hooks.owner_acquired"), QStringLiteral("owner_count")),
              QStringLiteral("1"));

    CursorHookSetup::release(owner);
    // A missing list would read as an undefined value, which does not equal an empty array. The
    // comparisons below therefore also prove that the three lists are still there.
    const QJsonObject removed = readConfig();
    // The event lists stay, empty; the scripts go; the lock file stays.
    for (const char* event : {"beforeSubmitPrompt", "afterAgentResponse", "stop"})
        EXPECT_EQ(removed.value(QStringLiteral("hooks")).toObject().value(QString::fromLatin1(event)), QJsonValue(QJsonArray()));
    for (const auto& [name, text] : scripts)
        EXPECT_FALSE(QFile::exists(scriptPath(name))) << name;
    EXPECT_TRUE(QFile::exists(CursorHookSetup::hooksLockPath()));
    EXPECT_EQ(spanNames(), (QStringList{QStringLiteral("statusline.cursor.hooks.owner_acquired"),
                                        QStringLiteral("statusline.cursor.hooks.released")}));
    EXPECT_EQ(CursorHookSetup::ownerCount(), 0);
}

TEST_F(CursorHookSetupTest, ForeignContentSurvivesInstallAndRemoval)
{
    const QString config = CursorHookSetup::hooksConfigPath();
    QDir().mkpath(QFileInfo(config).path());
    // Several things that must be kept: a version other than 1, an entry that is no object, our
    // script under a full path, an event we do not use, and a beforeSubmitPrompt that is no list.
    const QByteArray foreign = R"({
  "version": 2,
  "editor": {"theme": "dark", "big": 9007199254740993},
  "hooks": {
    "stop": [{"command": "other-tool", "timeout": 5}, "not an entry"],
    "afterAgentResponse": [{"command": "/home/me/.cursor/hooks/zenquil-cursor-hook.sh"}],
    "beforeShellExecution": [{"command": "audit.sh"}],
    "beforeSubmitPrompt": {"shape": "someone else's"}
  }
})";
    ASSERT_TRUE(writeFile(config, foreign));
    ::chmod(QFile::encodeName(config).constData(), 0644);

    const QUuid owner = Uuid::create();
    // Succeeds although beforeSubmitPrompt cannot take an entry; the foreign value is left as it
    // is and the other events are handled.
    ASSERT_EQ(CursorHookSetup::acquire(owner), std::nullopt);
    const QJsonObject installed = readConfig();
    EXPECT_EQ(installed.value(QStringLiteral("version")).toInt(), 2);
    EXPECT_EQ(installed.value(QStringLiteral("editor")).toObject().value(QStringLiteral("theme")).toString(),
              QStringLiteral("dark"));
    // Appended after the other tool's entry; an entry naming our script by another path counts.
    EXPECT_EQ(commands(installed, QStringLiteral("stop")), (QStringList{QStringLiteral("other-tool"), QString(), kStopCommand}));
    EXPECT_EQ(commands(installed, QStringLiteral("afterAgentResponse")),
              QStringList{QStringLiteral("/home/me/.cursor/hooks/zenquil-cursor-hook.sh")});
    EXPECT_EQ(installed.value(QStringLiteral("hooks")).toObject().value(QStringLiteral("beforeSubmitPrompt")),
              QJsonValue(QJsonObject{{QStringLiteral("shape"), QStringLiteral("someone else's")}}));
    EXPECT_EQ(commands(installed, QStringLiteral("beforeShellExecution")), QStringList{QStringLiteral("audit.sh")});
    // Installing rewrites the file but must keep the mode the user gave it.
    EXPECT_EQ(fileMode(config), 0644);

    CursorHookSetup::release(owner);
    const QJsonObject removed = readConfig();
    // The expectation is the original content itself. The entry with the full path is part of it,
    // so the release takes out only what acquire() had added.
    QJsonObject expected = JsonReader::parseObject(foreign).value();
    EXPECT_EQ(removed, expected);
    // This is 2^53 + 1, which a double cannot hold; passed through one it would come back as
    // 9007199254740992. Hence the look at the text itself.
    EXPECT_TRUE(readFile(config).contains("9007199254740993"));
    EXPECT_EQ(fileMode(config), 0644);
}

TEST_F(CursorHookSetupTest, AConfigurationItCannotReadIsLeftAlone)
{
    struct Case {
        const char* label;
        QByteArray content;
        int mode;
        // Set when the setup itself rejects the content; the error then has the setup's own domain
        // and message.
        std::optional<int> code; // absent: a file-system error
    };
    const Case cases[] = {
        {"empty", "", 0600, 1},
        {"not JSON", "{\"hooks\": ", 0600, 1},
        {"an array", "[1, 2]", 0600, 1},
        {"unreadable", "{\"hooks\": {}}", 0000, std::nullopt},
    };
    // The unreadable case works only where file modes are enforced, which they are not for root.
    const testing::ScopedFilePermissionChecks permissions;
    ASSERT_TRUE(permissions.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString config = CursorHookSetup::hooksConfigPath();
        QDir().mkpath(QFileInfo(config).path());
        // Starts each case with a new file, so that no mode is left from the one before.
        QFile::remove(config);
        ASSERT_TRUE(writeFile(config, c.content));
        ::chmod(QFile::encodeName(config).constData(), mode_t(c.mode));

        const std::optional<CursorHookSetup::Error> failed = CursorHookSetup::acquire(Uuid::create());
        ASSERT_TRUE(failed);
        if (c.code) {
            EXPECT_EQ(failed->domain, QStringLiteral("CursorHookSetup"));
            EXPECT_EQ(failed->code, *c.code);
            EXPECT_EQ(failed->message, QStringLiteral("Cursor hooks configuration is not valid JSON"));
        } else {
            EXPECT_NE(failed->domain, QStringLiteral("CursorHookSetup"));
            EXPECT_TRUE(failed->message.contains(QStringLiteral("Permission denied"))) << failed->message.toStdString();
        }
        // A failed acquire() counts no owner, so no release has to follow.
        EXPECT_EQ(CursorHookSetup::ownerCount(), 0);
        ::chmod(QFile::encodeName(config).constData(), 0600);
        // The mode was opened up just before, since the file with mode 0000 could not be read
        // back. The content must be the same to the byte.
        EXPECT_EQ(readFile(config), c.content);
    }
}

// If hooks.json is gone or does not parse, nobody can tell whether an entry still needs the
// scripts, so they stay and the failure is recorded. A JSON array does parse and holds no entry of
// ours, so the scripts go and nothing is recorded.
TEST_F(CursorHookSetupTest, ReleaseOfABrokenConfigurationKeepsWhatItCannotCheck)
{
    struct Case {
        const char* label;
        std::optional<QByteArray> replacement; // absent: the file is deleted
        bool scriptsRemoved;
        bool failureRecorded;
    };
    const Case cases[] = {
        {"not JSON", QByteArray("{oops"), false, true},
        {"deleted", std::nullopt, false, true},
        {"a JSON array", QByteArray("[]"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearEvents();
        const QUuid owner = Uuid::create();
        ASSERT_EQ(CursorHookSetup::acquire(owner), std::nullopt);
        if (c.replacement)
            ASSERT_TRUE(writeFile(CursorHookSetup::hooksConfigPath(), *c.replacement));
        else
            QFile::remove(CursorHookSetup::hooksConfigPath());

        CursorHookSetup::release(owner);
        // The owner is counted out even when the files could not be cleaned up.
        EXPECT_EQ(CursorHookSetup::ownerCount(), 0);
        EXPECT_EQ(QFile::exists(scriptPath("zenquil-cursor-stop-hook.sh")), !c.scriptsRemoved);
        EXPECT_EQ(spanNames().contains(QStringLiteral("statusline.cursor.hooks.release_failed")), c.failureRecorded);
        if (c.replacement)
            EXPECT_EQ(readFile(CursorHookSetup::hooksConfigPath()), *c.replacement);
        else
            EXPECT_FALSE(QFile::exists(CursorHookSetup::hooksConfigPath()));
        // The next round's acquire() would refuse the broken content left here.
        QFile::remove(CursorHookSetup::hooksConfigPath());
    }
}

TEST_F(CursorHookSetupTest, OwnersJoinAndLeaveWithoutTouchingTheFiles)
{
    const QUuid first = Uuid::create();
    const QUuid second = Uuid::create();
    ASSERT_EQ(CursorHookSetup::acquire(first), std::nullopt);
    ASSERT_EQ(CursorHookSetup::acquire(first), std::nullopt); // no-op
    const QByteArray installed = readFile(CursorHookSetup::hooksConfigPath());
    ASSERT_EQ(CursorHookSetup::acquire(second), std::nullopt);
    // Two and not three: the repeated acquire() of the first owner was not counted.
    EXPECT_EQ(lastAttribute(QStringLiteral("statusline.cursor.hooks.owner_acquired"), QStringLiteral("owner_count")),
              QStringLiteral("2"));
    CursorHookSetup::release(Uuid::create()); // never acquired
    CursorHookSetup::release(first);
    // One owner is left, so the file must be the same to the byte.
    EXPECT_EQ(readFile(CursorHookSetup::hooksConfigPath()), installed);
    // Three calls of acquire() and two of release() so far, but only two events: the repeated
    // acquire, the unknown owner and a release that is not the last record nothing.
    EXPECT_EQ(spanNames(), (QStringList{QStringLiteral("statusline.cursor.hooks.owner_acquired"),
                                        QStringLiteral("statusline.cursor.hooks.owner_acquired")}));
    CursorHookSetup::release(second);
    EXPECT_FALSE(registeredOnce(readConfig()));
    EXPECT_EQ(lastAttribute(QStringLiteral("statusline.cursor.hooks.released"), QStringLiteral("owner_count")),
              QStringLiteral("0"));
}

TEST_F(CursorHookSetupTest, ScriptsTheUserChangedAreRespected)
{
    const QUuid owner = Uuid::create();
    const QString edited = scriptPath("zenquil-cursor-hook.sh");
    const QString narrowed = scriptPath("zenquil-cursor-stop-hook.sh");
    ASSERT_EQ(CursorHookSetup::acquire(owner), std::nullopt);
    ASSERT_TRUE(writeFile(edited, "#!/bin/bash\necho mine\n"));
    ::chmod(QFile::encodeName(narrowed).constData(), 0700);
    // A script is removed only while its text is ours: the edited one stays, the one with just
    // another mode goes.
    CursorHookSetup::release(owner);
    EXPECT_EQ(readFile(edited), QByteArray("#!/bin/bash\necho mine\n"));
    EXPECT_FALSE(QFile::exists(narrowed)); // our text, whatever its mode

    // Our exact text with another mode is left as it is; an edited one is rewritten, 0755.
    ASSERT_TRUE(writeFile(narrowed, CursorHookSetup::stopScript()));
    ::chmod(QFile::encodeName(narrowed).constData(), 0700);
    // The edited script is still there from the first half with the user's text, so this acquire()
    // meets one file to rewrite and one to leave.
    ASSERT_EQ(CursorHookSetup::acquire(owner), std::nullopt);
    EXPECT_EQ(fileMode(narrowed), 0700);
    EXPECT_EQ(readFile(edited), CursorHookSetup::hookScript());
    EXPECT_EQ(fileMode(edited), 0755);
    CursorHookSetup::release(owner);
}

TEST_F(CursorHookSetupTest, AHeldFileLockTimesOutWithTheLockError)
{
    // Two calls below run into the timeout, so a short one keeps the test quick; the fixture's
    // destructor restores it.
    CursorHookSetup::setLockTimeoutForTesting(200ms);
    const QUuid owner = Uuid::create();
    ASSERT_EQ(CursorHookSetup::acquire(owner), std::nullopt);

    // Another holder: a second open file description blocks ours like another process would.
    const int holder = ::open(QFile::encodeName(CursorHookSetup::hooksLockPath()).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    CursorHookSetup::release(owner);
    EXPECT_EQ(lastAttribute(QStringLiteral("statusline.cursor.hooks.release_failed"), QStringLiteral("error")),
              QStringLiteral("Could not lock Cursor hooks configuration"));
    // Without the lock the release must not touch the file, so the registration is still complete.
    EXPECT_TRUE(registeredOnce(readConfig()));

    const std::optional<CursorHookSetup::Error> failed = CursorHookSetup::acquire(owner);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, 3);
    EXPECT_EQ(failed->message, QStringLiteral("Could not lock Cursor hooks configuration"));
    // The release that timed out had already dropped the owner, and the failed acquire() adds
    // none.
    EXPECT_EQ(CursorHookSetup::ownerCount(), 0);

    ::close(holder);
    // Closing the only descriptor has dropped the lock. The registration left by the failed
    // release is taken over by the new owner and goes away with it.
    ASSERT_EQ(CursorHookSetup::acquire(owner), std::nullopt);
    CursorHookSetup::release(owner);
    EXPECT_FALSE(registeredOnce(readConfig()));
}

TEST_F(CursorHookSetupTest, TwoCopiesEditingAtOnceStayConsistent)
{
    const QString config = CursorHookSetup::hooksConfigPath();
    QDir().mkpath(QFileInfo(config).path());
    // The children check for this other-tool entry in every round, so it has to be there before
    // they start.
    ASSERT_TRUE(writeFile(config, R"({"hooks": {"stop": [{"command": "other-tool"}]}, "theme": "dark"})"));

    // 25 rounds that each hold the hooks for at least 3 ms keep a child busy for 75 ms or more, so
    // that the two have time to overlap.
    std::unique_ptr<QProcess> first = startChild("cycle:25");
    std::unique_ptr<QProcess> second = startChild("cycle:25");
    for (QProcess* child : {first.get(), second.get()}) {
        ASSERT_TRUE(child->waitForFinished(60000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0) << "3: acquire failed, 4: the registration vanished while owned";
    }
    const QJsonObject after = readConfig();
    // Whichever child finished last removed the registration; the other tool's entry is neither
    // lost nor doubled.
    EXPECT_EQ(commands(after, QStringLiteral("stop")), QStringList{QStringLiteral("other-tool")});
    EXPECT_TRUE(commands(after, QStringLiteral("beforeSubmitPrompt")).isEmpty());
    EXPECT_EQ(after.value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));
    EXPECT_FALSE(QFile::exists(scriptPath("zenquil-cursor-hook.sh")));
}

TEST_F(CursorHookSetupTest, ALiveCopyKeepsTheRegistrationAndAnEndedOneDoesNot)
{
    struct Case {
        const char* label;
        bool killOther;
    };
    for (const Case& c : {Case{"the other copy still runs", false}, Case{"the other copy was killed", true}}) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<QProcess> other = startChild("hold");
        // Past the test runner's own lines to ours.
        ASSERT_TRUE(testing::waitUntil([&] {
            while (other->canReadLine()) {
                if (other->readLine().trimmed() == "ready")
                    return true;
            }
            return false;
        }, 30s));
        if (c.killOther) {
            // Killed while it owns the hooks, so the child has no chance to release them.
            other->kill();
            ASSERT_TRUE(other->waitForFinished(10000));
        }

        // We are the last owner in this process, but not the last of all while the other copy
        // lives. The release has to tell the two cases apart.
        const QUuid owner = Uuid::create();
        ASSERT_EQ(CursorHookSetup::acquire(owner), std::nullopt);
        CursorHookSetup::release(owner);
        EXPECT_EQ(registeredOnce(readConfig()), !c.killOther);
        EXPECT_EQ(QFile::exists(scriptPath("zenquil-cursor-lifecycle-hook.sh")), !c.killOther);

        if (!c.killOther) {
            // The other copy's last pane closes: now nobody is left.
            other->write("release\n");
            // Nothing more will be sent; the child has read its line and ends.
            other->closeWriteChannel();
            ASSERT_TRUE(other->waitForFinished(30000));
            EXPECT_EQ(other->exitCode(), 0);
            EXPECT_FALSE(registeredOnce(readConfig()));
        }
        // In both cases no record is left: the living copy took its own away, and that of the
        // killed one was cleared by our calls.
        EXPECT_TRUE(QDir(CursorHookSetup::ownerRecordsDirectoryPath()).entryList(QDir::Files).isEmpty());
    }
}

// Cursor's folder is anyone's: a FIFO named like an owner record is no owner, and looking at
// it holds nothing up.
TEST_F(CursorHookSetupTest, AFifoAmongTheOwnerRecordsIsNoOwner)
{
    ASSERT_TRUE(QDir().mkpath(CursorHookSetup::ownerRecordsDirectoryPath()));
    const QString fifo = CursorHookSetup::ownerRecordsDirectoryPath() + QStringLiteral("/planted.owner");
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would wait for a writer
    // and hold up acquire().
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QUuid owner = Uuid::create();
    ASSERT_EQ(CursorHookSetup::acquire(owner), std::nullopt);
    CursorHookSetup::release(owner);
    // We were the only real owner, so the registration and the scripts go in spite of the FIFO.
    EXPECT_FALSE(registeredOnce(readConfig()));
    EXPECT_FALSE(QFile::exists(scriptPath("zenquil-cursor-lifecycle-hook.sh")));
}

TEST_F(CursorHookSetupTest, BackgroundCallsRunInOrderAndReportFailuresOnTheGuiThread)
{
    const QUuid owner = Uuid::create();
    // Both calls are queued one right after the other. If the release ran first it would meet an
    // unknown owner and do nothing, and the count would stay at 1 instead of 0.
    CursorHookSetup::acquireInBackground(owner, nullptr);
    CursorHookSetup::releaseInBackground(owner);
    CursorHookSetup::waitForBackgroundWork();
    EXPECT_EQ(CursorHookSetup::ownerCount(), 0);
    EXPECT_EQ(spanNames(), (QStringList{QStringLiteral("statusline.cursor.hooks.owner_acquired"),
                                        QStringLiteral("statusline.cursor.hooks.released")}));

    ASSERT_TRUE(writeFile(CursorHookSetup::hooksConfigPath(), "not json"));
    std::optional<CursorHookSetup::Error> reported;
    bool onGuiThread = false;
    // The callback writes to locals by reference; the wait below keeps them alive until it has
    // run.
    CursorHookSetup::acquireInBackground(owner, [&](const CursorHookSetup::Error& error) {
        reported = error;
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // The report is delivered through the event loop of this thread, so the test lets that loop
    // run instead of only waiting for the background work.
    ASSERT_TRUE(testing::waitUntil([&] { return reported.has_value(); }));
    EXPECT_EQ(reported->code, 1);
    EXPECT_TRUE(onGuiThread);
}

} // namespace
} // namespace zenquil
