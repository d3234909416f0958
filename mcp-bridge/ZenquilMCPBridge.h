#pragma once

#include <QString>

#include <exception>

namespace zenquil {

class BridgeJournal;

// The bridge program: reads its endpoint and credential from the environment and relays MCP
// between its standard input and output and the application's loopback endpoint. Standard
// output carries MCP messages only; standard error at most the one failure line. Exit status
// 0 after a clean run, 1 after any failure.
class ZenquilMCPBridge {
public:
    static constexpr int maximumDescriptionCharacters = 300;

    static int main(int argc, char** argv);

    // The journal every entry of the bridge, Qt's own messages included, goes to.
    static const BridgeJournal& logger();

    // The error's own description: the configuration's sentence, the transport's
    // "Internal error: …" / "Connection closed" / "Transport error: …".
    static QString describe(const std::exception_ptr& error);
    // The first maximumDescriptionCharacters user-perceived characters.
    static QString cutDescription(const QString& description);
    // "Zenquil MCP bridge failed: <description>\n".
    static QByteArray failureLine(const QString& cutDescription);

    ZenquilMCPBridge() = delete;
};

} // namespace zenquil
