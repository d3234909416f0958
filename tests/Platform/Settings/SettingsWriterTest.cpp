#include "Platform/Settings/SettingsWriter.h"

#include "Models/AppSettings.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Settings/SettingsTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zenquil;
using zenquil::testing::SettingsFilesTest;

namespace {

// Counts each file's writes; the files named in `failing` fail.
class SettingsWriterTest : public SettingsFilesTest {
protected:
    std::unique_ptr<SettingsWriter> makeWriter()
    {
        auto writer = std::make_unique<SettingsWriter>([this](const QString& fileName, AppSettings&) {
            writes << fileName;
            return !failing.contains(fileName);
        });
        writer->follow(settings);
        return writer;
    }

    // Waits for the end of the turn the changes were made in.
    void waitForWrites(SettingsWriter& writer)
    {
        QSignalSpy written(&writer, &SettingsWriter::written);
        if (writer.hasPendingWrites()) {
            ASSERT_TRUE(written.wait());
        }
        EXPECT_FALSE(writer.hasPendingWrites());
    }

    AppSettings settings;
    QStringList writes;
    QStringList failing;
};

TEST_F(SettingsWriterTest, ChangesInOneTurnWriteEachAffectedFileOnce)
{
    const QString notifications = QString::fromUtf8(SettingsPersistence::notificationFile);
    const QString claude = QString::fromUtf8(SettingsPersistence::claudeOptionsFile);
    const QString codex = QString::fromUtf8(SettingsPersistence::codexOptionsFile);
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> change;
        QStringList files;
    };
    const QList<Case> cases{
        {"several settings of one file",
         [](AppSettings& s) {
             s.setIsPriorityNotificationsEnabled(false);
             s.setIsMacOSBannerNotificationsEnabled(false);
             s.setIsPriorityNotificationsEnabled(true);
             s.setAlwaysShowNotificationsSidebar(false);
         },
         {notifications}},
        {"two catalogues",
         [](AppSettings& s) {
             QList<CLIOptionConfig> claudeOptions = s.cliOptions(Harness::Claude);
             claudeOptions.first().isAvailable = !claudeOptions.first().isAvailable;
             s.setCliOptions(Harness::Claude, claudeOptions);
             QList<CLIOptionConfig> codexOptions = s.cliOptions(Harness::Codex);
             codexOptions.first().isAvailable = !codexOptions.first().isAvailable;
             s.setCliOptions(Harness::Codex, codexOptions);
             claudeOptions.first().isDefaultEnabled = !claudeOptions.first().isDefaultEnabled;
             s.setCliOptions(Harness::Claude, claudeOptions);
         },
         {claude, codex}},
        {"a list edited in place twice",
         [](AppSettings& s) {
             s.modifyProfiles([](QList<Profile>& profiles) { profiles << Profile(); });
             s.modifyProfiles([](QList<Profile>& profiles) { profiles.first().name = QStringLiteral("Review"); });
         },
         {QString::fromUtf8(SettingsPersistence::profilesFile)}},
        {"the same value again", [](AppSettings& s) { s.setDefaultBranch(s.defaultBranch()); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writes.clear();
        const std::unique_ptr<SettingsWriter> writer = makeWriter();
        c.change(settings);
        EXPECT_EQ(writer->hasPendingWrites(), !c.files.isEmpty());
        waitForWrites(*writer);
        QStringList sorted = writes;
        sorted.sort();
        QStringList expected = c.files;
        expected.sort();
        EXPECT_EQ(sorted, expected);
        // Nothing is left for a later turn.
        EXPECT_TRUE(writer->flush());
        EXPECT_EQ(writes.size(), c.files.size());
    }
}

TEST_F(SettingsWriterTest, AFailedWriteIsAnnouncedAndTheOtherFilesAreStillWritten)
{
    const QString shell = QString::fromUtf8(SettingsPersistence::shellFile);
    const QString terminal = QString::fromUtf8(SettingsPersistence::terminalFile);
    failing << shell;
    const std::unique_ptr<SettingsWriter> writer = makeWriter();
    QSignalSpy written(writer.get(), &SettingsWriter::written);
    settings.setPreferredShell(QStringLiteral("/bin/zsh"));
    settings.setDefaultScrollback(ScrollbackLimit::finite(10));
    EXPECT_FALSE(writer->flush());
    ASSERT_EQ(written.size(), 2);
    QHash<QString, bool> outcome;
    for (const QList<QVariant>& args : written)
        outcome.insert(args.at(0).toString(), args.at(1).toBool());
    EXPECT_EQ(outcome, (QHash<QString, bool>{{shell, false}, {terminal, true}}));
    // The next change tries again.
    settings.setPreferredShell(QStringLiteral("/bin/fish"));
    waitForWrites(*writer);
    EXPECT_EQ(writes.count(shell), 2);
}

TEST_F(SettingsWriterTest, ChangesBeforeFollowingAndOfOtherSettingsAreNotWritten)
{
    AppSettings other;
    SettingsWriter writer([this](const QString& fileName, AppSettings&) {
        writes << fileName;
        return true;
    });
    settings.setPreferredShell(QStringLiteral("/bin/zsh"));
    writer.follow(other);
    writer.follow(settings);
    other.setPreferredShell(QStringLiteral("/bin/zsh"));
    EXPECT_FALSE(writer.hasPendingWrites());
    EXPECT_TRUE(writer.flush());
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(SettingsWriterTest, WritingNowAnswersAndLeavesNothingPending)
{
    const QString activeTools = QString::fromUtf8(SettingsPersistence::activeToolsFile);
    failing << activeTools;
    const std::unique_ptr<SettingsWriter> writer = makeWriter();
    settings.setActive(Harness::Codex, true);
    EXPECT_FALSE(writer->writeNow(activeTools, settings));
    EXPECT_FALSE(writer->hasPendingWrites());
    failing.clear();
    EXPECT_TRUE(writer->writeNow(activeTools, settings));
    EXPECT_EQ(writes, (QStringList{activeTools, activeTools}));
}

// The real files: what the writer leaves behind is what the launch reads back.
TEST_F(SettingsWriterTest, AWriterThatGoesWritesWhatIsPendingIntoTheRealFiles)
{
    {
        SettingsWriter writer;
        writer.follow(settings);
        settings.setPreferredShell(QStringLiteral("/bin/zsh"));
        settings.setIsDefaultBranchEnabled(false);
        settings.setDebugModeEnabled(true);
        ASSERT_TRUE(writer.hasPendingWrites());
    }
    for (const char* file : {SettingsPersistence::shellFile, SettingsPersistence::defaultBranchFile,
                             SettingsPersistence::debugFile}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(exists(QString::fromUtf8(file)));
        EXPECT_EQ(zenquil::testing::fileMode(path(QString::fromUtf8(file))), 0600);
    }
    AppSettings loaded;
    SettingsPersistence::loadAll(loaded);
    EXPECT_EQ(loaded.preferredShell(), QStringLiteral("/bin/zsh"));
    EXPECT_FALSE(loaded.isDefaultBranchEnabled());
    EXPECT_TRUE(loaded.debugModeEnabled());
}

// Writing a layout clears its migration flag, which the settings announce: that is no new change.
TEST_F(SettingsWriterTest, WhatAWriteAnnouncesIsNotWrittenAgain)
{
    SettingsWriter writer;
    writer.follow(settings);
    Profile profile;
    StatusLineConfig layout;
    layout.needsPersistenceMigration = true;
    profile.statusLineConfig = layout;
    settings.setProfiles({profile});
    StatusLineConfig global = settings.statusLineConfig();
    global.needsPersistenceMigration = true;
    global.factLabelStyle =
        global.factLabelStyle == FactLabelStyle::LabelOnly ? FactLabelStyle::SymbolOnly : FactLabelStyle::LabelOnly;
    settings.setStatusLineConfig(global);
    QSignalSpy written(&writer, &SettingsWriter::written);
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(written.size(), 2);
    EXPECT_FALSE(writer.hasPendingWrites());
    EXPECT_FALSE(settings.profiles().first().statusLineConfig->needsPersistenceMigration);
    EXPECT_FALSE(settings.statusLineConfig().needsPersistenceMigration);
}

TEST_F(SettingsWriterTest, EverySettingIsStoredInOneOfTheSettingsFiles)
{
    QStringList files;
    for (const SettingsPersistence::SettingsFile& file : SettingsPersistence::settingsFiles())
        files << QString::fromUtf8(file.fileName);
    const QMetaObject& meta = AppSettings::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        SCOPED_TRACE(property.name());
        EXPECT_TRUE(property.hasNotifySignal());
        EXPECT_TRUE(files.contains(SettingsWriter::fileOf(property.name())));
    }
}

} // namespace
