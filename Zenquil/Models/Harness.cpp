#include "Models/Harness.h"

namespace zenquil {

QString harnessDisplayName(Harness value)
{
    switch (value) {
    case Harness::Claude: return QStringLiteral("Claude Code");
    case Harness::Codex: return QStringLiteral("Codex");
    case Harness::Cursor: return QStringLiteral("Cursor");
    case Harness::OpenCode: return QStringLiteral("OpenCode");
    case Harness::Shell: return QStringLiteral("Shell");
    }
    return QStringLiteral("Shell");
}

const QList<Harness>& allHarnesses()
{
    static const QList<Harness> agents = [] {
        QList<Harness> list = allCasesOf<Harness>();
        list.removeAll(Harness::Shell);
        return list;
    }();
    return agents;
}

} // namespace zenquil
