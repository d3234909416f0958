#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace zenquil {

class AppSettings;

// The one writer of the settings files. It follows the change signals of the settings it is
// given and writes each file whose settings changed once, at the end of the event-loop turn,
// from the settings as they are then; views and tools only set properties. The files, their
// formats and the keeping aside of a file this run could not read are SettingsPersistence's.
// A write that fails is announced (written(file, false)) and logged; the next change writes
// the file again. Whatever is pending when the writer goes is written first. GUI thread only.
class SettingsWriter final : public QObject {
    Q_OBJECT

public:
    // Writes one settings file from the settings; false when that failed.
    using FileWrite = std::function<bool(const QString& fileName, AppSettings& settings)>;

    // No write: the file's own writer among SettingsPersistence::settingsFiles().
    explicit SettingsWriter(FileWrite write = {}, QObject* parent = nullptr);
    // Writes what is pending.
    ~SettingsWriter() override;

    // From now on every change of these settings marks its file; replaces the settings
    // followed before. Changes made before the call are not written.
    void follow(AppSettings& settings);
    AppSettings* followed() const;

    // The file that holds a setting (an AppSettings property); empty when none does.
    static QString fileOf(const char* property);

    // The files waiting for the end of this turn, in no particular order.
    QList<QString> pendingFiles() const;
    bool hasPendingWrites() const { return !pending_.isEmpty(); }

    // Writes one file whether or not a setting in it changed: a setter given the value it
    // already holds (a default, say) announces nothing, yet a caller such as the setup wizard
    // still owes the file. The followed settings' file goes with this turn's writes; other
    // settings are written now.
    void markForWrite(const QString& fileName, AppSettings& settings);

    // Writes every pending file now, each once; false when any write failed.
    bool flush();
    // Writes one file of `settings` now, pending or not (taking it off the pending ones when
    // they are the followed settings); false when the write failed. For a caller that must
    // answer with the outcome, such as a tool call.
    bool writeNow(const QString& fileName, AppSettings& settings);

signals:
    // After every write of a file, with its outcome.
    void written(const QString& fileName, bool ok);

private slots:
    void settingChanged();

private:
    void mark(const QString& fileName);
    bool write(const QString& fileName, AppSettings& settings);

    FileWrite write_;
    QPointer<AppSettings> settings_;
    QList<QMetaObject::Connection> connections_;
    // Signal index of the followed settings -> the file its property lives in.
    QHash<int, QString> fileOfSignal_;
    QList<QString> pending_;
    bool scheduled_ = false;
    // The file being written: what its writer announces (a cleared migration flag) is no change.
    QString writing_;
};

} // namespace zenquil
