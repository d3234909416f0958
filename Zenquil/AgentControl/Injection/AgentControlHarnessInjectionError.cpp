/*
 * Builds the sentence for a failed launch once, in the constructor, from the kind of failure and
 * the tool's name. The byte offset enters the text for invalid OpenCode JSON and no other kind.
 */
#include "AgentControl/Injection/AgentControlHarnessInjectionError.h"

namespace zenquil {

QString AgentControlHarnessInjectionError::toolName(Harness harness)
{
    return harnessDisplayName(harness);
}

AgentControlHarnessInjectionError::AgentControlHarnessInjectionError(Kind kind, Harness harness, qint64 byteOffset)
    : kind_(kind)
    , harness_(harness)
    , byteOffset_(byteOffset)
{
    QString text;
    switch (kind) {
    case Kind::Unsupported:
        text = QStringLiteral("Zenquil control injection is not supported for ") + toolName(harness)
               + QStringLiteral(" yet. Disable injection or use another harness.");
        break;
    case Kind::InvalidConfiguration:
        text = QStringLiteral("Zenquil could not prepare the ") + toolName(harness)
               + QStringLiteral(" control configuration.");
        break;
    case Kind::InvalidOpenCodeJSON:
        text = QStringLiteral("The OpenCode configuration in OPENCODE_CONFIG_CONTENT is not valid JSON (at byte %1).")
                   .arg(byteOffset);
        break;
    }
    // Kept as UTF-8 bytes because what() returns a bare pointer and may not throw; that pointer
    // stays valid as long as this error object does.
    what_ = text.toUtf8();
}

} // namespace zenquil
