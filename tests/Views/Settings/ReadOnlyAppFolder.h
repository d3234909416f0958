#pragma once

#include "Platform/Settings/SettingsPersistence.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace zenquil::testing {

// While alive, the application folder cannot be made: it is gone and its parent is read-only
// (the writers would put the mode of a folder they own back to 0700, so the folder itself
// cannot simply be locked). Holds the permission checks for the calling thread as well.
class ReadOnlyAppFolder {
public:
    ReadOnlyAppFolder()
        : folder_(SettingsPersistence::appSupportDir())
        , parent_(QFileInfo(folder_).absolutePath())
    {
        QDir(folder_).removeRecursively();
        ::chmod(QFile::encodeName(parent_).constData(), 0500);
    }
    ~ReadOnlyAppFolder() { ::chmod(QFile::encodeName(parent_).constData(), 0700); }
    ReadOnlyAppFolder(const ReadOnlyAppFolder&) = delete;
    ReadOnlyAppFolder& operator=(const ReadOnlyAppFolder&) = delete;

    bool ok() const { return checks_.ok() && !QFileInfo::exists(folder_); }

private:
    QString folder_;
    QString parent_;
    ScopedFilePermissionChecks checks_;
};

} // namespace zenquil::testing
