#pragma once

#include <QString>

namespace zenquil {

// Where a terminal's selection goes and a middle click takes its text from, as X11 users
// expect: the PRIMARY selection. system() is QClipboard's Selection mode; on a platform
// without one it keeps the text within this process, so selecting in one pane and
// middle-clicking in another still works. Tests give a widget their own. GUI thread only.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;

    static PrimarySelection& system();
};

} // namespace zenquil
