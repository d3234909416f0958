/*
 * Checks a cache that keeps the encoded text of recent snapshots and finds it again by the
 * snapshot's equality. The fixture's helper counts encoder runs, so a test tells a hit from a miss
 * by whether that counter moved.
 */
#include "AgentControl/Snapshots/SnapshotTextCache.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zenquil {
namespace {

struct Doc {
    int value = 0;
    // Doc offers equality but no hash or ordering, so the cache has to find its texts by comparing
    // snapshots.
    bool operator==(const Doc&) const = default;
};

class SnapshotTextCacheTest : public ::testing::Test {
protected:
    QString text(int value)
    {
        return cache.text(Doc{value}, [this](const Doc& doc) {
            ++encodings;
            return QString::number(doc.value);
        });
    }

    SnapshotTextCache<Doc> cache;
    int encodings = 0;
};

TEST_F(SnapshotTextCacheTest, AnEqualSnapshotIsNotEncodedAgainAndADifferentOneIs)
{
    EXPECT_EQ(text(1), "1");
    EXPECT_EQ(text(1), "1");
    EXPECT_EQ(encodings, 1);
    EXPECT_EQ(text(2), "2");
    EXPECT_EQ(text(1), "1");
    EXPECT_EQ(encodings, 2);
}

TEST_F(SnapshotTextCacheTest, TheLeastRecentlyUsedTextIsForgottenFirst)
{
    const int capacity = int(SnapshotTextCache<Doc>::kCapacity);
    for (int i = 0; i < capacity; ++i)
        text(i);
    text(0); // used again: now the newest
    text(capacity); // pushes out 1, the oldest
    encodings = 0;
    text(0);
    EXPECT_EQ(encodings, 0);
    text(1);
    EXPECT_EQ(encodings, 1);
}

TEST_F(SnapshotTextCacheTest, AFailedEncodingIsNotRemembered)
{
    int attempts = 0;
    const auto failing = [&attempts](const Doc&) -> QString {
        ++attempts;
        throw std::runtime_error("cannot encode");
    };
    // The exception passes through the cache to the caller. The second call must run the encoder
    // again: attempts reaches 2 only if nothing was stored for 7.
    EXPECT_THROW(cache.text(Doc{7}, failing), std::runtime_error);
    EXPECT_THROW(cache.text(Doc{7}, failing), std::runtime_error);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(text(7), "7");
}

} // namespace
} // namespace zenquil
