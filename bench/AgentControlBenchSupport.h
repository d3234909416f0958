#pragma once

#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "Models/AppSettings.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace zenquil::bench {

// Writes nothing: the Agent Control benchmarks only read.
class NoSettingsWriter final : public AgentControlSettingsWriter {
public:
    bool saveProfiles(AppSettings&) override { return true; }
    bool saveStatusLine(AppSettings&) override { return true; }
    bool saveActiveTools(AppSettings&) override { return true; }
    bool saveOptionCatalog(AppSettings&, Harness) override { return true; }
};

// Three tabs of three Claude panes, the first tab active.
inline QList<std::shared_ptr<Tab>> buildWorkspace(AppState& appState)
{
    QList<std::shared_ptr<Tab>> tabs;
    for (int t = 0; t < 3; ++t) {
        auto tab = Tab::create(Uuid::create(), QString("tab %1").arg(t), QString("/home/user/project-%1").arg(t));
        for (int p = 0; p < 3; ++p) {
            Pane::Creation creation;
            creation.id = Uuid::create();
            creation.name = QString("pane %1").arg(p);
            creation.harness = Harness::Claude;
            creation.tab = tab;
            tab->appendPane(Pane::create(creation));
        }
        tabs.append(tab);
    }
    appState.setTabs(tabs);
    appState.setActiveTabID(tabs.first()->id());
    return tabs;
}

// A private home for the whole run: the service and the trace files must never touch the
// user's folders. Every XDG folder and the runtime folder (0700) lie inside one temporary
// folder, removed at the end.
class PrivateBenchHome {
public:
    PrivateBenchHome()
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const QString path = home_.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            qputenv(name, path.toUtf8());
        }
        const QString runtime = home_.filePath("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }

private:
    QTemporaryDir home_;
};

} // namespace zenquil::bench
