#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zenquil {

// A window-activation token another process handed us: a launcher's XDG_ACTIVATION_TOKEN, a
// notification server's ActivationToken. It is opaque text the compositor checks; we only pass
// on what has the shape of one, so nothing longer or stranger reaches our environment.
class ActivationToken {
public:
    static constexpr qsizetype kMaxLength = 256;

    // 1 to kMaxLength printable ASCII characters without spaces.
    static bool isWellFormed(QByteArrayView token);
};

} // namespace zenquil
