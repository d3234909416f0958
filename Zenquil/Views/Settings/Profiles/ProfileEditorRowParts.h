#pragma once

#include <QString>

class QCheckBox;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace zenquil {

// Pieces the four profile editor rows share.
class ProfileEditorRowParts {
public:
    ProfileEditorRowParts() = delete;

    static QString showOnPaneTooltip();
    // The row's three columns: name and value share the free width, the trailing control
    // takes what it needs.
    static QHBoxLayout* rowLayout(QWidget* row);
    // The on/off toggle labelled with the item's id in the monospaced caption font; a hidden
    // item's name is drawn in the secondary style.
    static QCheckBox* enableToggle(const QString& id, bool secondary, QWidget* parent);
    // The "Show on new pane" checkbox: its label is only read out, the tooltip explains it.
    static QCheckBox* showOnPaneCheckbox(QWidget* parent);
    // "Show in all profiles" of a hidden item.
    static QPushButton* showInAllProfilesButton(QWidget* parent);
};

} // namespace zenquil
