/*
 * Strips "codex-cli" before "codex", so that no "-cli" is left behind, and returns nothing when
 * only blanks remain.
 */
#include "Services/StatusMonitor/Codex/CodexVersionAdapter.h"

namespace zenquil {

std::optional<QString> CodexVersionAdapter::normalize(const std::optional<QString>& line)
{
    if (!line)
        return std::nullopt;
    QString text = line->trimmed();
    text.remove(QStringLiteral("codex-cli"));
    text.remove(QStringLiteral("codex"));
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace zenquil
