#pragma once

#include <QString>
#include <QUuid>

namespace zenquil {

// One line of the preset editor: the text exactly as typed, under an id of its own.
struct PresetDraft {
    QUuid id = QUuid::createUuid();
    QString value;
};

} // namespace zenquil
