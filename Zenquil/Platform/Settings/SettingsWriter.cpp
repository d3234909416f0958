#include "Platform/Settings/SettingsWriter.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Settings/SettingsTable.h"

#include <QMetaProperty>
#include <QTimer>

#include <utility>

namespace zenquil {

namespace {

// The settings that are not rows of SettingsTable, with their files.
struct PropertyFile {
    const char* property;
    const char* fileName;
};

const PropertyFile kRecordFiles[] = {
    {"statusLineConfig", SettingsPersistence::statusLineFile},
    {"activeTools", SettingsPersistence::activeToolsFile},
    {"defaultBranch", SettingsPersistence::defaultBranchFile},
    {"isDefaultBranchEnabled", SettingsPersistence::defaultBranchFile},
    {"defaultScrollback", SettingsPersistence::terminalFile},
    {"profiles", SettingsPersistence::profilesFile},
    {"debugModeEnabled", SettingsPersistence::debugFile},
};

bool writeSettingsFile(const QString& fileName, AppSettings& settings)
{
    const QByteArray name = fileName.toUtf8();
    for (const SettingsPersistence::SettingsFile& file : SettingsPersistence::settingsFiles()) {
        if (qstrcmp(file.fileName, name.constData()) == 0)
            return file.save(settings);
    }
    return false;
}

} // namespace

SettingsWriter::SettingsWriter(FileWrite write, QObject* parent)
    : QObject(parent)
    , write_(write ? std::move(write) : FileWrite(writeSettingsFile))
{
}

SettingsWriter::~SettingsWriter()
{
    flush();
}

QString SettingsWriter::fileOf(const char* property)
{
    if (const SettingsTableRow* row = SettingsTable::row(property))
        return QString::fromUtf8(row->fileName);
    for (const PropertyFile& entry : kRecordFiles) {
        if (qstrcmp(entry.property, property) == 0)
            return QString::fromUtf8(entry.fileName);
    }
    return {};
}

void SettingsWriter::follow(AppSettings& settings)
{
    for (const QMetaObject::Connection& connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    fileOfSignal_.clear();
    settings_ = &settings;
    // Every property's change signal, so a setting added to the table is written unasked.
    const QMetaObject& meta = AppSettings::staticMetaObject;
    const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("settingChanged()"));
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const QString file = fileOf(property.name());
        if (file.isEmpty() || !property.hasNotifySignal())
            continue;
        fileOfSignal_.insert(property.notifySignalIndex(), file);
        connections_ << connect(&settings, property.notifySignal(), this, slot);
    }
    // The tools' catalogues are keyed by the tool; each tool's list has its own file.
    const auto markToolFile = [this](const char* fileName) {
        if (fileName)
            mark(QString::fromUtf8(fileName));
    };
    connections_ << connect(&settings, &AppSettings::cliOptionsChanged, this,
                            [markToolFile](Harness harness) { markToolFile(HarnessFacts::of(harness).optionsFile); });
    connections_ << connect(&settings, &AppSettings::envVarOptionsChanged, this,
                            [markToolFile](Harness harness) { markToolFile(HarnessFacts::of(harness).envVarsFile); });
}

AppSettings* SettingsWriter::followed() const
{
    return settings_;
}

void SettingsWriter::settingChanged()
{
    if (sender() != settings_)
        return;
    const auto found = fileOfSignal_.constFind(senderSignalIndex());
    if (found != fileOfSignal_.constEnd())
        mark(*found);
}

void SettingsWriter::mark(const QString& fileName)
{
    if (fileName == writing_ || pending_.contains(fileName))
        return;
    pending_ << fileName;
    if (scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

void SettingsWriter::markForWrite(const QString& fileName, AppSettings& settings)
{
    if (&settings == settings_)
        mark(fileName);
    else
        write(fileName, settings);
}

QList<QString> SettingsWriter::pendingFiles() const
{
    return pending_;
}

bool SettingsWriter::flush()
{
    scheduled_ = false;
    bool ok = true;
    while (!pending_.isEmpty()) {
        const QString file = pending_.takeFirst();
        // Settings that are gone leave nothing to write.
        if (settings_)
            ok = write(file, *settings_) && ok;
    }
    return ok;
}

bool SettingsWriter::writeNow(const QString& fileName, AppSettings& settings)
{
    if (&settings == settings_)
        pending_.removeAll(fileName);
    return write(fileName, settings);
}

bool SettingsWriter::write(const QString& fileName, AppSettings& settings)
{
    writing_ = fileName;
    const bool ok = write_(fileName, settings);
    writing_.clear();
    emit written(fileName, ok);
    return ok;
}

} // namespace zenquil
