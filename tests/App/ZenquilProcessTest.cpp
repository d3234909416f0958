#include "support/TestEnvironment.h"

#include "Support/JsonReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace zenquil {
namespace {

// The built application, run as a user would start it, in a private home.
class ZenquilProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        binary_ = QCoreApplication::applicationDirPath() + QStringLiteral("/zenquil");
        ASSERT_TRUE(QFileInfo(binary_).isExecutable()) << binary_.toStdString();
    }

    void start(QProcess& p, const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(binary_, arguments);
        ASSERT_TRUE(p.waitForStarted(10000));
    }

    QString markerPath() const { return home_.dataHome() + QStringLiteral("/zenquil/app-lifecycle.json"); }
    QJsonObject marker() const { return JsonReader::parseObject(testing::readFile(markerPath())).value_or(QJsonObject()); }

    // Every file and folder below the private home, with its modification time.
    QStringList snapshot() const
    {
        QStringList entries;
        QDirIterator it(home_.root(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            entries.append(it.filePath() + QLatin1Char(' ')
                           + QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch()));
        }
        entries.sort();
        return entries;
    }

    testing::ScopedTestHome home_;
    QString binary_;
};

TEST_F(ZenquilProcess, AnInvalidDevelopmentRunEndsWithItsMessageBeforeAnythingExists)
{
    const QString arg = QStringLiteral("--recursive-development-run-id");
    const QString id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const struct {
        const char* what;
        QStringList arguments;
        const char* caseName;
    } cases[] = {
        {"valid id in a production build", {arg, id}, "unsupportedInProduction"},
        {"no id", {arg}, "missingRunID"},
        {"twice", {arg, id, arg, id}, "duplicateRunID"},
        {"braces", {arg, QLatin1Char('{') + id + QLatin1Char('}')}, "malformedRunID"},
    };
    const QStringList before = snapshot();
    for (const auto& c : cases) {
        QProcess p;
        start(p, c.arguments);
        ASSERT_TRUE(p.waitForFinished(20000)) << c.what;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(p.exitCode(), EXIT_FAILURE) << c.what;
        EXPECT_EQ(p.readAllStandardError(),
                  QByteArray("Invalid recursive development launch: ") + c.caseName + '\n')
            << c.what;
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ZenquilProcess, RunsUntilSigintThenQuitsCleanlyAndASecondLaunchOnlyAsksItToShow)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker().value(QStringLiteral("state")).toString() == u"running"; }, 20000))
        << first.readAllStandardError().toStdString();
    // The socket comes after the marker; give the first instance time to listen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(home_.runtimeDir() + QStringLiteral("/zenquil/instance")); },
                                10000));
    const QString launchID = marker().value(QStringLiteral("launchID")).toString();

    const QStringList before = snapshot();
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(pid_t(first.processId()), SIGINT);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(marker().value(QStringLiteral("state")).toString(), QStringLiteral("clean"));
    EXPECT_EQ(marker().value(QStringLiteral("launchID")).toString(), launchID);
}

} // namespace
} // namespace zenquil
