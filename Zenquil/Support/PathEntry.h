#pragma once

#include <QString>

namespace zenquil {

class PathEntry {
public:
    // Whether anything has the name: a file, a folder, or a link even when it dangles (a
    // dangling link still names something git or a writer may know). Links are not followed.
    static bool exists(const QString& path);
};

} // namespace zenquil
