#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// The icons the application can draw, by the symbol names that layouts, custom fields and
// pull requests store. Each name maps to one SVG of Debian's bootstrap-icons package
// (MIT licence, version 1.10.3+dfsg-1; see Resources/icons/LICENSE-bootstrap-icons.txt), which
// the build copies into the application's resources. A name is available exactly when it is in
// this table.
class IconRegistry {
public:
    struct Entry {
        QString symbol;  // e.g. "arrow.triangle.pull"
        QString svgFile; // file name inside resourceFolder(), e.g. "arrow-left-right.svg"
    };

    static const QList<Entry>& entries();
    // Exact, case-sensitive lookup.
    static bool contains(QStringView symbol);
    static std::optional<QString> svgFileName(QStringView symbol);
    // The resource folder the build puts the SVGs in (Zenquil/CMakeLists.txt reads them from
    // this file's table).
    static QString resourceFolder();
};

} // namespace zenquil
