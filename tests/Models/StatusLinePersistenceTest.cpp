/*
 * Checks when settings marked as migrated are saved again, using a fake store that counts save
 * requests. One writeBackIfMigrated overload takes a single layout and may ask for saveStatusLine;
 * the other takes a list of profiles and may ask for saveProfiles. Every table row gets a new
 * fake, so its counts start at zero, and both tests also check that the other save was not
 * requested.
 */
#include "Models/StatusLinePersistence.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Counts the writes it is asked for and answers with the configured outcome.
class RecordingPersistence final : public StatusLinePersistence {
public:
    bool succeeds = true;
    int statusLineSaves = 0;
    int profileSaves = 0;

    bool saveStatusLine() override
    {
        // Counted before the outcome is returned, so a failed attempt still shows up as one save.
        ++statusLineSaves;
        return succeeds;
    }
    bool saveProfiles() override
    {
        ++profileSaves;
        return succeeds;
    }
};

StatusLineConfig layout(bool migrated)
{
    StatusLineConfig c;
    c.needsPersistenceMigration = migrated;
    return c;
}

Profile profile(std::optional<StatusLineConfig> config)
{
    Profile p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("P");
    // std::nullopt stands for a profile without a layout of its own.
    p.statusLineConfig = std::move(config);
    return p;
}

TEST(StatusLinePersistenceTest, GlobalLayoutIsWrittenBackOnlyWhenMigrated)
{
    struct Case {
        const char* name;
        bool migrated;
        bool succeeds;
        int saves;
        bool result;
    };
    // True also covers "nothing to do": an unchanged layout gives 0 saves and true, while a failed
    // write gives 1 save and false.
    const Case cases[] = {
        {"unchanged layout", false, true, 0, true},
        {"migrated layout", true, true, 1, true},
        {"failed write", true, false, 1, false},
    };
    for (const Case& c : cases) {
        RecordingPersistence persistence;
        persistence.succeeds = c.succeeds;
        EXPECT_EQ(StatusLinePersistence::writeBackIfMigrated(layout(c.migrated), persistence), c.result) << c.name;
        EXPECT_EQ(persistence.statusLineSaves, c.saves) << c.name;
        EXPECT_EQ(persistence.profileSaves, 0) << c.name;
    }
}

TEST(StatusLinePersistenceTest, ProfilesFileIsWrittenBackOnceForAnyMigratedLayout)
{
    struct Case {
        const char* name;
        QList<Profile> profiles;
        int saves;
    };
    // The flags are combined over the whole list, so two migrated profiles still cost one save.
    const Case cases[] = {
        {"no profiles", {}, 0},
        {"no own layouts", {profile(std::nullopt), profile(std::nullopt)}, 0},
        {"unchanged layouts", {profile(layout(false)), profile(std::nullopt)}, 0},
        {"one migrated layout", {profile(std::nullopt), profile(layout(false)), profile(layout(true))}, 1},
        {"several migrated layouts", {profile(layout(true)), profile(layout(true))}, 1},
    };
    for (const Case& c : cases) {
        RecordingPersistence persistence;
        EXPECT_TRUE(StatusLinePersistence::writeBackIfMigrated(c.profiles, persistence)) << c.name;
        EXPECT_EQ(persistence.profileSaves, c.saves) << c.name;
        EXPECT_EQ(persistence.statusLineSaves, 0) << c.name;
    }

    // Kept out of the table because its loop expects true for every row.
    RecordingPersistence failing;
    failing.succeeds = false;
    EXPECT_FALSE(StatusLinePersistence::writeBackIfMigrated(QList<Profile>{profile(layout(true))}, failing));
}

} // namespace
} // namespace zenquil
