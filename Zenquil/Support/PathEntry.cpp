#include "Support/PathEntry.h"

#include <QFile>

#include <sys/stat.h>

namespace zenquil {

bool PathEntry::exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace zenquil
