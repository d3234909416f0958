#include "Platform/Settings/AppSettingsStatusLinePersistence.h"
#include "Platform/Settings/ProfilesContainer.h"
#include "Platform/Settings/SettingsPersistence.h"

#include "Models/AppSettings.h"
#include "Models/RecordDecoding.h"
#include "Platform/Tracing/TracingService.h"
#include "Platform/Settings/SettingsTestSupport.h"

#include <QDir>
#include <QSignalSpy>

namespace zenquil {
namespace {

StatusLineConfig migratedLayout()
{
    StatusLineConfig layout;
    CustomStatusLineField field;
    field.label = QStringLiteral("Load");
    field.command = QStringLiteral("uptime");
    field.needsPersistenceMigration = true;
    layout.customFields = {field};
    layout.needsPersistenceMigration = true;
    return layout;
}

bool anyFlag(const StatusLineConfig& layout)
{
    return layout.needsPersistenceMigration
        || std::any_of(layout.customFields.begin(), layout.customFields.end(),
                       [](const CustomStatusLineField& f) { return f.needsPersistenceMigration; });
}

Profile profileWith(std::optional<StatusLineConfig> layout, int enabledOptions, int enabledVariables)
{
    Profile p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("P");
    for (int i = 0; i < 3; ++i) {
        ProfileCLIOption o;
        o.id = CLIOptionConfig::all()[i].id;
        o.isEnabled = i < enabledOptions;
        p.cliOptions.append(o);
        ProfileEnvVar v;
        v.id = EnvVarConfig::all()[i].id;
        v.isEnabled = i < enabledVariables;
        p.envVars.append(v);
    }
    p.statusLineConfig = std::move(layout);
    return p;
}

class StatusLineSettingsFilesTest : public testing::SettingsFilesTest {
protected:
    void SetUp() override
    {
        SettingsFilesTest::SetUp();
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    void TearDown() override
    {
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
        SettingsFilesTest::TearDown();
    }

    static QList<TracingService::RecordedEvent> saves()
    {
        QList<TracingService::RecordedEvent> out;
        for (const auto& e : TracingService::shared().recordedEventsForTesting()) {
            if (e.name == QLatin1String("profile.save"))
                out.append(e);
        }
        return out;
    }

    // A folder where the file belongs makes every write of it fail.
    void blockFile(const char* fileName) { ASSERT_TRUE(QDir().mkpath(path(QString::fromUtf8(fileName)))); }
    // Removes the file, or the folder that blocks it.
    void clear(const char* fileName)
    {
        const QString p = path(QString::fromUtf8(fileName));
        QFile::remove(p);
        QDir(p).removeRecursively();
    }
};

TEST_F(StatusLineSettingsFilesTest, SavingTheLayoutClearsAMigrationMarkOnlyAfterItWasWritten)
{
    const struct {
        const char* name;
        bool migrated;
        bool writable;
        bool result;
        int announcements;
        bool flagAfter;
    } cases[] = {
        {"plain layout", false, true, true, 0, false},
        {"migrated layout", true, true, true, 1, false},
        {"migrated layout, write fails", true, false, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear(SettingsPersistence::statusLineFile);
        if (!c.writable)
            blockFile(SettingsPersistence::statusLineFile);
        const auto settings = testing::defaultSettings();
        settings->setStatusLineConfig(c.migrated ? migratedLayout() : StatusLineConfig());
        const StatusLineConfig before = settings->statusLineConfig();
        QSignalSpy changed(settings.get(), &AppSettings::statusLineConfigChanged);

        EXPECT_EQ(SettingsPersistence::saveStatusLine(*settings), c.result);
        EXPECT_EQ(changed.count(), c.announcements);
        EXPECT_EQ(anyFlag(settings->statusLineConfig()), c.flagAfter);
        EXPECT_EQ(settings->statusLineConfig(), before);
        if (c.writable) {
            const auto stored = StatusLineConfig::fromJson(readRaw(QString::fromUtf8(SettingsPersistence::statusLineFile)));
            ASSERT_TRUE(stored);
            EXPECT_EQ(*stored, before);
        }
    }
}

TEST_F(StatusLineSettingsFilesTest, SavingProfilesRecordsOneEventWithTheCounts)
{
    const struct {
        const char* name;
        QList<Profile> profiles;
        bool writable;
        bool result;
        SpanAttributes attributes;
    } cases[] = {
        {"no profiles",
         {},
         true,
         true,
         {{"profile.count", "0"},
          {"profile.enabled_cli_option.count", "0"},
          {"profile.enabled_env_var.count", "0"},
          {"result", "success"}}},
        {"two profiles",
         {profileWith(std::nullopt, 2, 1), profileWith(StatusLineConfig(), 3, 0)},
         true,
         true,
         {{"profile.count", "2"},
          {"profile.enabled_cli_option.count", "5"},
          {"profile.enabled_env_var.count", "1"},
          {"result", "success"}}},
        {"write fails",
         {profileWith(std::nullopt, 1, 1)},
         false,
         false,
         {{"profile.count", "1"},
          {"profile.enabled_cli_option.count", "1"},
          {"profile.enabled_env_var.count", "1"},
          {"result", "write_failed"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TracingService::shared().setRecordedEventsForTesting({});
        clear(SettingsPersistence::profilesFile);
        if (!c.writable)
            blockFile(SettingsPersistence::profilesFile);
        const auto settings = testing::defaultSettings();
        settings->setProfiles(c.profiles);
        EXPECT_EQ(SettingsPersistence::saveProfiles(*settings), c.result);
        const auto events = saves();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].attributes, c.attributes);
        if (c.writable) {
            const auto stored = decodeRecordDocument<ProfilesContainer>(
                readRaw(QString::fromUtf8(SettingsPersistence::profilesFile)));
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->profiles, c.profiles);
        }
    }
}

TEST_F(StatusLineSettingsFilesTest, SavingProfilesClearsTheirLayoutsMarksAfterASuccessfulWrite)
{
    const auto settings = testing::defaultSettings();
    settings->setProfiles({profileWith(migratedLayout(), 0, 0), profileWith(std::nullopt, 0, 0)});
    blockFile(SettingsPersistence::profilesFile);
    EXPECT_FALSE(SettingsPersistence::saveProfiles(*settings));
    EXPECT_TRUE(anyFlag(*settings->profiles()[0].statusLineConfig));

    clear(SettingsPersistence::profilesFile);
    QSignalSpy changed(settings.get(), &AppSettings::profilesChanged);
    EXPECT_TRUE(SettingsPersistence::saveProfiles(*settings));
    EXPECT_FALSE(anyFlag(*settings->profiles()[0].statusLineConfig));
    EXPECT_FALSE(settings->profiles()[1].statusLineConfig);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(StatusLineSettingsFilesTest, OlderLayoutsAreWrittenBackDuringTheLaunch)
{
    const QByteArray legacy = R"({"items":[{"id":"model","label":"M","isVisible":true}]})";
    writeRaw(QString::fromUtf8(SettingsPersistence::statusLineFile), legacy);
    const QByteArray profiles = QByteArray(R"({"profiles":[{"id":")") + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
        + R"(","name":"Old","harness":"claude","cliOptions":[],"envVars":[],"statusLineConfig":)" + legacy + "}]}";
    writeRaw(QString::fromUtf8(SettingsPersistence::profilesFile), profiles);

    const auto settings = testing::defaultSettings();
    SettingsPersistence::loadAll(*settings);
    EXPECT_FALSE(settings->statusLineConfig().needsPersistenceMigration);
    ASSERT_EQ(settings->profiles().size(), 1);
    EXPECT_FALSE(anyFlag(*settings->profiles()[0].statusLineConfig));
    EXPECT_EQ(saves().size(), 1); // the profiles file written back once

    // Both files now hold the current form, which reads without a mark.
    const auto layout = StatusLineConfig::fromJson(readRaw(QString::fromUtf8(SettingsPersistence::statusLineFile)));
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->needsPersistenceMigration);
    EXPECT_EQ(*layout, settings->statusLineConfig());
    const auto container = decodeRecordDocument<ProfilesContainer>(
        readRaw(QString::fromUtf8(SettingsPersistence::profilesFile)));
    ASSERT_TRUE(container);
    EXPECT_FALSE(container->profiles[0].statusLineConfig->needsPersistenceMigration);

    // A current file is not rewritten.
    TracingService::shared().setRecordedEventsForTesting({});
    const auto again = testing::defaultSettings();
    SettingsPersistence::loadAll(*again);
    EXPECT_TRUE(saves().isEmpty());
}

TEST_F(StatusLineSettingsFilesTest, TheModelsPersistenceWritesThisSettingsObject)
{
    const auto settings = testing::defaultSettings();
    settings->setStatusLineConfig(migratedLayout());
    settings->setProfiles({profileWith(std::nullopt, 1, 0)});
    AppSettingsStatusLinePersistence persistence(*settings);
    StatusLinePersistence& models = persistence;
    EXPECT_TRUE(models.saveStatusLine());
    EXPECT_FALSE(settings->statusLineConfig().needsPersistenceMigration);
    EXPECT_TRUE(models.saveProfiles());
    EXPECT_EQ(saves().size(), 1);
    EXPECT_TRUE(exists(QString::fromUtf8(SettingsPersistence::statusLineFile)));
    EXPECT_TRUE(exists(QString::fromUtf8(SettingsPersistence::profilesFile)));
}

} // namespace
} // namespace zenquil
