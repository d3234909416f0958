#pragma once

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QMetaProperty>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil::testing {

// A settings object at its defaults. Every one shares the same default layout: a new layout
// gets fresh row ids, which would make two default objects differ.
inline std::unique_ptr<AppSettings> defaultSettings()
{
    static const StatusLineConfig sharedLayout;
    auto settings = std::make_unique<AppSettings>();
    settings->setStatusLineConfig(sharedLayout);
    return settings;
}

// The names of the settings whose values differ between the two objects.
inline QStringList differingSettings(const AppSettings& a, const AppSettings& b)
{
    QStringList names;
    const QMetaObject* meta = a.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (p.read(&a) != p.read(&b))
            names.append(QString::fromLatin1(p.name()));
    }
    // The tools' lists are keyed by the tool rather than properties.
    for (const HarnessFacts& tool : HarnessFacts::all()) {
        if (a.cliOptions(tool.harness) != b.cliOptions(tool.harness))
            names.append(QStringLiteral("cliOptions(%1)").arg(harnessRawValue(tool.harness)));
        if (a.envVarOptions(tool.harness) != b.envVarOptions(tool.harness))
            names.append(QStringLiteral("envVarOptions(%1)").arg(harnessRawValue(tool.harness)));
    }
    return names;
}

// A fresh home with the application's folder inside it, and no memory of earlier rejections.
class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override { SettingsPersistence::resetRejectedFilesForTesting(); }
    void TearDown() override { SettingsPersistence::resetRejectedFilesForTesting(); }

    QString path(const QString& fileName) const { return SettingsPersistence::filePath(fileName); }

    void writeRaw(const QString& fileName, const QByteArray& bytes) const
    {
        QFile file(path(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << fileName.toStdString();
        file.write(bytes);
    }

    QByteArray readRaw(const QString& fileName) const { return readFile(path(fileName)); }

    bool exists(const QString& fileName) const { return QFile::exists(path(fileName)); }

    ScopedTestHome home_;
};

} // namespace zenquil::testing
