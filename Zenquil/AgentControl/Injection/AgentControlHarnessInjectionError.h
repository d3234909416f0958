#pragma once

#include "Models/Harness.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace zenquil {

// Why a pane's launch could not be given Agent Control. The description is the one sentence
// the pane shows; it never quotes configuration text, which may hold API keys.
class AgentControlHarnessInjectionError final : public std::exception {
public:
    enum class Kind {
        Unsupported,          // the tool has no adapter
        InvalidConfiguration, // the tool's configuration could not be prepared
        InvalidOpenCodeJSON,  // OPENCODE_CONFIG_CONTENT is not JSON; carries the byte offset
    };

    static AgentControlHarnessInjectionError unsupported(Harness harness) { return {Kind::Unsupported, harness, 0}; }
    static AgentControlHarnessInjectionError invalidConfiguration(Harness harness)
    {
        return {Kind::InvalidConfiguration, harness, 0};
    }
    static AgentControlHarnessInjectionError invalidOpenCodeJSON(qint64 byteOffset)
    {
        return {Kind::InvalidOpenCodeJSON, Harness::OpenCode, byteOffset};
    }

    Kind kind() const { return kind_; }
    Harness harness() const { return harness_; }
    QString description() const { return QString::fromUtf8(what_); }
    const char* what() const noexcept override { return what_.constData(); }

    bool operator==(const AgentControlHarnessInjectionError& other) const
    {
        return kind_ == other.kind_ && harness_ == other.harness_ && byteOffset_ == other.byteOffset_;
    }

    // "Claude Code", "Codex", "Cursor", "OpenCode", "Shell".
    static QString toolName(Harness harness);

private:
    AgentControlHarnessInjectionError(Kind kind, Harness harness, qint64 byteOffset);

    Kind kind_;
    Harness harness_;
    qint64 byteOffset_;
    QByteArray what_;
};

} // namespace zenquil
