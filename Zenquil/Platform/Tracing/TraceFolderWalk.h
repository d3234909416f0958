#pragma once

#include <QFileInfo>
#include <QFileInfoList>
#include <QString>

#include <optional>
#include <vector>

namespace zenquil {

// Every item below the traces folder, depth first, each folder's entries in byte order of their
// names, so the result does not depend on directory order. Links are listed but never entered;
// a folder that cannot be listed lists as nothing.
class TraceFolderWalk {
public:
    explicit TraceFolderWalk(const QString& root);

    std::optional<QFileInfo> next();

    // One folder's entries, hidden ones included, in byte order of their names.
    static QFileInfoList entries(const QString& folder);

private:
    struct Level {
        QFileInfoList entries;
        qsizetype index = 0;
    };

    std::vector<Level> pending_;
};

} // namespace zenquil
