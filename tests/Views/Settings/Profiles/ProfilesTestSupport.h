/*
 * Builders for flags, variables and profiles, and readers that turn settings or the file on disk
 * into plain values for comparison. Tests set lists made with the builders, then compare namesOf
 * for the state in memory with storedProfileNames for the state on disk.
 */
#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/Profile.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/Uuid.h"
#include "support/ScopedSettingsWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace zenquil::testing {

// A user-added flag: a bare one, or one that takes a value.
inline CLIOptionConfig flag(const QString& id, bool shown, bool defaultOn = false, bool takesValue = false)
{
    CLIOptionConfig option;
    option.id = id;
    option.label = id;
    option.description = CLIOptionConfig::userAddedDescription();
    option.isAvailable = shown;
    option.isDefaultEnabled = defaultOn;
    option.isUserAdded = true;
    option.customIsStringType = takesValue;
    return option;
}

// Starts from a user-defined variable and overrides its switches, so whatever is not set here
// keeps the value userDefined gave it.
inline EnvVarConfig profileVariable(const QString& id, bool shown, bool defaultOn = false, const QString& defaultValue = {},
                             bool appControlled = false)
{
    EnvVarConfig v = EnvVarConfig::userDefined(id);
    v.isAvailable = shown;
    v.isDefaultEnabled = defaultOn;
    v.defaultValue = defaultValue;
    v.isAppControlled = appControlled;
    return v;
}

// Each call makes a new id, so two profiles with the same name are still different ones. Keep the
// returned value to find its row later.
inline Profile profileNamed(const QString& name, Harness harness = Harness::Claude)
{
    Profile p;
    p.id = Uuid::create();
    p.name = name;
    p.harness = harness;
    return p;
}

// The settings file as text, once the pending changes are written; "<missing>" when there is none.
inline QByteArray settingsFile(const char* name)
{
    ScopedSettingsWriter::waitForInstalledWriter();
    QFile f(SettingsPersistence::filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The profile names in "profiles.json", in file order.
inline QStringList storedProfileNames()
{
    QStringList names;
    // A missing or unreadable file gives an empty list rather than an error: "<missing>" is not
    // JSON, so the document, the object and the array all come out empty.
    const QJsonArray profiles = QJsonDocument::fromJson(settingsFile("profiles.json")).object().value("profiles").toArray();
    for (const QJsonValue& p : profiles)
        names.append(p.toObject().value("name").toString());
    return names;
}

// Keeps the list order, which is what the reordering tests compare.
inline QStringList namesOf(const QList<Profile>& profiles)
{
    QStringList names;
    for (const Profile& p : profiles)
        names.append(p.name);
    return names;
}

} // namespace zenquil::testing
