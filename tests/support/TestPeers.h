#pragma once

#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace zenquil::test {

// The folder of the pinned npm peers (scripts/install-deps.sh installs them under build/).
inline QString peersDirectory() { return QStringLiteral(ZENQUIL_PEERS_DIR); }

// The peer's command in node_modules/.bin, or empty with a test failure when it is not
// installed: an interoperability test must fail, never skip, without its peer.
inline QString requirePeerCommand(const QString& name)
{
    const QString path = peersDirectory() + QStringLiteral("/node_modules/.bin/") + name;
    if (!QFileInfo(path).isExecutable()) {
        ADD_FAILURE() << "Missing test peer " << name.toStdString() << " at " << path.toStdString()
                      << "; run scripts/install-deps.sh";
        return {};
    }
    return path;
}

// A package folder under node_modules (e.g. "@modelcontextprotocol/sdk"), or empty with a
// test failure when missing.
inline QString requirePeerPackage(const QString& package)
{
    const QString path = peersDirectory() + QStringLiteral("/node_modules/") + package;
    if (!QFileInfo(path + QStringLiteral("/package.json")).exists()) {
        ADD_FAILURE() << "Missing test peer package " << package.toStdString() << " at "
                      << path.toStdString() << "; run scripts/install-deps.sh";
        return {};
    }
    return path;
}

// The pinned OpenCode's environment in a private home: its config, data, cache and state stay
// under the test's folder, and it never updates itself.
inline QStringList privateOpenCodeEnvironment(const testing::ScopedTestHome& home, const QString& opencode)
{
    return {
        QStringLiteral("HOME=") + home.home(),
        QStringLiteral("PATH=") + QFileInfo(opencode).absolutePath() + QStringLiteral(":/usr/bin:/bin"),
        QStringLiteral("TERM=xterm-256color"),
        QStringLiteral("XDG_CONFIG_HOME=") + home.configHome(),
        QStringLiteral("XDG_DATA_HOME=") + home.dataHome(),
        QStringLiteral("XDG_CACHE_HOME=") + home.path(QStringLiteral("cache")),
        QStringLiteral("XDG_STATE_HOME=") + home.path(QStringLiteral("state")),
        QStringLiteral("OPENCODE_DISABLE_AUTOUPDATE=1"),
    };
}

} // namespace zenquil::test
