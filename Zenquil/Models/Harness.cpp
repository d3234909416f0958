#include "Models/Harness.h"

namespace zenquil {

QString harnessRawValue(Harness h)
{
    switch (h) {
    case Harness::Claude: return QStringLiteral("claude");
    case Harness::Codex: return QStringLiteral("codex");
    case Harness::Cursor: return QStringLiteral("cursor");
    case Harness::OpenCode: return QStringLiteral("opencode");
    case Harness::Shell: return QStringLiteral("shell");
    }
    return QStringLiteral("claude");
}

std::optional<Harness> harnessFromRawValue(QStringView raw)
{
    for (Harness h : {Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode, Harness::Shell}) {
        if (raw == harnessRawValue(h))
            return h;
    }
    return std::nullopt;
}

const QList<Harness>& allHarnesses()
{
    static const QList<Harness> all{Harness::Claude, Harness::Codex, Harness::Cursor, Harness::OpenCode};
    return all;
}

} // namespace zenquil
