/*
 * Tests the JSON manifest that describes a development run and the writer that stores it on disk.
 * The manifest tests cover the exact encoding, strict decoding and the values taken from the
 * current process. The ManifestWriter fixture then writes into a temporary data home and decodes
 * the file again. Failures are observed through the shared tracing service, so the fixture turns
 * capture on and empties the recorded events around each test.
 */
#include "Platform/DevelopmentRun/RecursiveRunManifestWriter.h"

#include "Platform/Tracing/TracingService.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zenquil {
namespace {

using State = RecursiveDevelopmentRuntimeState;
using Manifest = RecursiveDevelopmentRuntimeManifest;
using Run = RecursiveDevelopmentRunContext::Run;

// Given in upper case while the expected manifests and paths use lower case, so the tests also
// cover that conversion.
const Run kRun{QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"))};

Manifest sample()
{
    Manifest m;
    m.runID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    m.state = State::Ready;
    m.pid = 4242;
    m.bundleURL = QStringLiteral("/usr/lib/zenquil/zenquil");
    m.commit = QStringLiteral("abc");
    m.windowTitle = QStringLiteral("Zenquil");
    m.timestamp = QDateTime::fromSecsSinceEpoch(1714566600, Qt::UTC);
    return m;
}

TEST(RecursiveDevelopmentRuntimeState, RawValuesReadBack)
{
    for (State s : {State::Starting, State::Ready, State::Stopped})
        EXPECT_EQ(recursiveDevelopmentRuntimeStateFromRawValue(recursiveDevelopmentRuntimeStateRawValue(s)), s);
    EXPECT_EQ(recursiveDevelopmentRuntimeStateRawValue(State::Stopped), QStringLiteral("stopped"));
    // Raw values are case-sensitive: "ready" is a state, "Ready" is not.
    EXPECT_EQ(recursiveDevelopmentRuntimeStateFromRawValue(u"Ready"), std::nullopt);
}

TEST(RecursiveDevelopmentRuntimeManifest, EncodesEveryFieldAndReadsItBack)
{
    const Manifest m = sample();
    const QByteArray json = m.encode();
    // Comparing bytes makes the key order and the escaped slashes part of the format. The
    // timestamp is written in UTC with whole seconds, so 1714566600 becomes 2024-05-01T12:30:00Z.
    EXPECT_EQ(json, QByteArray("{\"schemaVersion\":1,\"runID\":\"3f2504e0-4f89-11d3-9a0c-0305e82c3301\","
                               "\"state\":\"ready\",\"pid\":4242,\"bundleURL\":\"\\/usr\\/lib\\/zenquil\\/zenquil\","
                               "\"commit\":\"abc\",\"windowTitle\":\"Zenquil\",\"timestamp\":\"2024-05-01T12:30:00Z\"}"));
    EXPECT_EQ(Manifest::decode(json), m);
}

TEST(RecursiveDevelopmentRuntimeManifest, DecodingNeedsEveryKeyWithItsType)
{
    const QJsonObject good = JsonReader::parseObject(sample().encode()).value();
    // Each row damages one key of a valid manifest, so a rejection can be traced to that key. The
    // large pid is 2 to the power of 32, whose low 32 bits are zero; cutting it down to 32 bits
    // would give 0 instead of a failure.
    const struct {
        const char* what;
        const char* key;
        QJsonValue value; // Undefined removes the key
    } cases[] = {
        {"no runID", "runID", QJsonValue(QJsonValue::Undefined)},
        {"no timestamp", "timestamp", QJsonValue(QJsonValue::Undefined)},
        {"pid as text", "pid", QStringLiteral("4242")},
        {"pid beyond 32 bits", "pid", 4294967296.0},
        {"unknown state", "state", QStringLiteral("running")},
        {"fractional timestamp", "timestamp", QStringLiteral("2024-05-01T12:30:00.5Z")},
        {"null commit", "commit", QJsonValue(QJsonValue::Null)},
    };
    for (const auto& c : cases) {
        // A fresh copy per row keeps the damage of one case out of the next.
        QJsonObject o = good;
        if (c.value.isUndefined())
            o.remove(QString::fromLatin1(c.key));
        else
            o.insert(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(Manifest::decode(JsonWriter::write(o)), std::nullopt) << c.what;
    }
}

TEST(RecursiveDevelopmentRuntimeManifest, CommitEntryFallsBackOnlyWhenNotAString)
{
    // A default QString in a QVariant still has the string type, so it stays empty. The "unknown"
    // fallback is for a missing key or another type.
    const struct {
        const char* what;
        QVariantMap info;
        QString expected;
    } cases[] = {
        {"stored", {{QStringLiteral("ZNQSourceCommit"), QStringLiteral(" abc ")}}, QStringLiteral(" abc ")},
        {"empty stays empty", {{QStringLiteral("ZNQSourceCommit"), QString()}}, QString()},
        {"missing", {}, QStringLiteral("unknown")},
        {"a number", {{QStringLiteral("ZNQSourceCommit"), 12}}, QStringLiteral("unknown")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Manifest::commitEntry(c.info), c.expected) << c.what;
}

TEST(RecursiveDevelopmentRuntimeManifest, CurrentDescribesThisProcess)
{
    const Manifest m = Manifest::current(State::Starting, kRun, QStringLiteral("Zenquil"));
    EXPECT_EQ(m.runID, QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    EXPECT_EQ(m.pid, qint32(::getpid()));
    EXPECT_EQ(m.bundleURL, QCoreApplication::applicationFilePath());
    // The five seconds allow for a slow machine between taking the timestamp and checking it.
    EXPECT_LE(qAbs(m.timestamp.secsTo(QDateTime::currentDateTimeUtc())), 5);
    // The encoded form has no fractions, so leftover milliseconds would make a decoded manifest
    // differ from the one that was written.
    EXPECT_EQ(m.timestamp.time().msec(), 0);
}

class ManifestWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service is shared by the whole process. Without clearing it, events from earlier
        // tests would be counted in this one.
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    void TearDown() override
    {
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    QList<TracingService::RecordedEvent> events() const { return TracingService::shared().recordedEventsForTesting(); }
    QString manifestPath() const
    {
        // Spelled out in full instead of being taken from persistenceSubdirectory(), so a change
        // to the folder layout or file name fails here.
        return home_.dataHome() + QStringLiteral("/zenquil-recursive-runs/3f2504e0-4f89-11d3-9a0c-0305e82c3301/"
                                                 "zenquil.dev/recursive-development-runtime.json");
    }

    testing::ScopedTestHome home_;
};

TEST_F(ManifestWriter, EachWriteReplacesTheWholeFileInAPrivateRunFolder)
{
    RecursiveRunManifestWriter::write(State::Starting, kRun, QStringLiteral("Zenquil"));
    // Decoded before the second write, because that write replaces the content.
    const auto starting = Manifest::decode(testing::readFile(manifestPath()));
    ASSERT_TRUE(starting);
    EXPECT_EQ(starting->state, State::Starting);

    RecursiveRunManifestWriter::write(State::Ready, kRun, QStringLiteral("Zenquil"));
    const auto ready = Manifest::decode(testing::readFile(manifestPath()));
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->state, State::Ready);
    // Timestamps have whole seconds, so both writes can carry the same one; a strict comparison
    // would fail now and then.
    EXPECT_GE(ready->timestamp, starting->timestamp);
    EXPECT_EQ(ready->windowTitle, QStringLiteral("Zenquil"));

    // Only the owner may read or write the manifest.
    EXPECT_EQ(testing::fileMode(manifestPath()), 0600);
    // Every folder the writer adds is private, not only the last one.
    QString folder = QFileInfo(manifestPath()).absolutePath();
    // Walks up from zenquil.dev through the run id folder to zenquil-recursive-runs. The data home
    // above them is not checked.
    for (int level = 0; level < 3; ++level) {
        EXPECT_EQ(testing::fileMode(folder), 0700) << folder.toStdString();
        folder = QFileInfo(folder).absolutePath();
    }
    // Successful writes must leave no failure event behind.
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(ManifestWriter, AFailedWriteRecordsOneSpanWithTheState)
{
    // A file where the run folder's parent belongs.
    ASSERT_TRUE(PrivateFile::write(home_.dataHome() + QStringLiteral("/zenquil-recursive-runs"), "x"));
    // The folders cannot be created below a regular file. The call still has to return normally,
    // and the failure shows up in the recorded events.
    RecursiveRunManifestWriter::write(State::Stopped, kRun, QStringLiteral("Zenquil"));
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events()[0].name, QStringLiteral("recursive_development.run.manifest_failed"));
    // The whole attribute set is compared, so adding another attribute, such as a path, would fail
    // here.
    EXPECT_EQ(events()[0].attributes, (SpanAttributes{{QStringLiteral("state"), QStringLiteral("stopped")}}));
}

} // namespace
} // namespace zenquil
