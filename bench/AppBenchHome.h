#pragma once

#include "Models/Harness.h"
#include "Services/Session/PersistedSession.h"
#include "Services/Session/SessionPersistence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>

namespace zenquil::bench {

// A private home for a run of the real app: HOME and every XDG folder (0700) inside one
// temporary folder, removed at the end, with the session file the app restores.
class AppBenchHome {
public:
    AppBenchHome()
    {
        // BENCH_KEEP=1 keeps the folder for a look afterwards.
        if (qEnvironmentVariableIsSet("BENCH_KEEP")) {
            root_.setAutoRemove(false);
            std::fprintf(stderr, "keeping %s\n", qPrintable(root_.path()));
        }
        for (const char* folder : {"home", "config", "data", "cache", "state", "runtime"}) {
            QDir().mkpath(path(folder));
            QFile::setPermissions(path(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    QString path(const QString& name) const { return root_.filePath(name); }

    // The app's whole environment, on the given Qt platform; SHELL is /bin/sh.
    QProcessEnvironment environment(const QString& platform) const
    {
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_STATE_HOME", path("state"));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        env.insert("SHELL", "/bin/sh");
        env.insert("QT_QPA_PLATFORM", platform);
        return env;
    }

    // A file under this home, written whole; false when it could not be.
    bool writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile out(path(name));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }

    // Where the app keeps "sessions.json" under this home.
    QString sessionFile() const
    {
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        return SessionPersistence::sessionURL();
    }

    // A shell pane in a folder of its own under this home.
    PersistedPane shellPane(const QString& name, const QString& folder) const
    {
        QDir().mkpath(path(folder));
        PersistedPane pane;
        pane.id = QUuid::createUuid();
        pane.name = name;
        pane.harness = Harness::Shell;
        pane.worktreeDirectory = path(folder);
        pane.agentControlInjectionEnabled = false;
        return pane;
    }

    // The session file with one tab of these panes; without panes, no session file.
    bool writeSession(const QList<PersistedPane>& panes) const
    {
        const QString file = sessionFile();
        QFile::remove(file);
        if (panes.isEmpty())
            return true;
        PersistedTab tab;
        tab.id = QUuid::createUuid();
        tab.name = "bench";
        tab.directory = path("home");
        tab.panes = panes;
        PersistedSession session;
        session.tabs.append(tab);
        session.activeTabIndex = 0;
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(session.encoded()) > 0;
    }

    // The first-run setup counts as done, so no dialog takes the keys.
    bool skipOnboarding() const
    {
        QFile out(QFileInfo(sessionFile()).path() + "/onboarding-settings.json");
        QDir().mkpath(QFileInfo(out).path());
        const bool written = out.open(QIODevice::WriteOnly) && out.write(R"({"completed":true})") > 0;
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return written;
    }

private:
    QTemporaryDir root_;
};

} // namespace zenquil::bench
