#pragma once

#include <QStringList>

namespace zenquil {

// The OpenCode options and variables that only the application decides: its server binds to
// loopback on a port of the application's choosing, without mDNS, and its configuration and
// event system are injected per pane.
class OpenCodeLaunchPolicy {
public:
    OpenCodeLaunchPolicy() = delete;

    // The arguments without "--hostname", "--mdns", "--mdns-domain" and "--port", with their
    // values. An argument's name is its text after any leading "=", cut before the next "=";
    // a controlled name without "=" also takes the next argument along unless that begins
    // with "--". Names are compared exactly, so "--portal" stays.
    static QStringList sanitize(const QStringList& arguments);

    // "OPENCODE_CONFIG_CONTENT", "OPENCODE_PERMISSION", "OPENCODE_EXPERIMENTAL_EVENT_SYSTEM",
    // "OPENCODE_DISABLE_PRUNE": a pane's own values of these are reported as overridden.
    static const QStringList& appControlledVariables();

private:
    static const QStringList& controlledFlags();
};

} // namespace zenquil
