/*
 * Walks a folder tree one item per call, keeping a stack of partly consumed folder listings
 * instead of recursing. A folder is returned before its contents, and its own listing is read
 * during that same call.
 */
#include "Platform/Tracing/TraceFolderWalk.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace zenquil {

TraceFolderWalk::TraceFolderWalk(const QString& root)
{
    pending_.push_back({entries(root), 0});
}

std::optional<QFileInfo> TraceFolderWalk::next()
{
    while (!pending_.empty()) {
        Level& level = pending_.back();
        if (level.index >= level.entries.size()) {
            pending_.pop_back();
            continue;
        }
        // Copied, and the index advanced, before the push below: growing pending_ can move its
        // levels and leave the level reference dangling.
        const QFileInfo item = level.entries.at(level.index++);
        // isDir follows links, so without the link test a link to a parent folder would make the
        // walk endless.
        if (!item.isSymLink() && item.isDir())
            pending_.push_back({entries(item.filePath()), 0});
        return item;
    }
    return std::nullopt;
}

QFileInfoList TraceFolderWalk::entries(const QString& folder)
{
    QFileInfoList list = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::NoSort);
    std::sort(list.begin(), list.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return QFile::encodeName(a.fileName()) < QFile::encodeName(b.fileName());
    });
    return list;
}

} // namespace zenquil
