#pragma once

#include "Models/Harness.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>

namespace zenquil {

class AppSettings;
class Pane;
class Tab;

// The per-tool launch a pane gets once its folder is known: its status-line monitor (agent
// tools), a terminal controller with the tool's command line and environment, the terminal's
// tracing identity and the Agent Control preparation. GUI thread only.
class PaneSetupLaunch {
public:
    virtual ~PaneSetupLaunch() = default;

    // Whether the tool's program is found by `shell`, asked before anything is made for a
    // new pane. The base answers yes.
    virtual QCoro::Task<bool> isInstalled(Harness harness, QString shell);

    // What a launch of the tool with these variables needs that takes time, done ahead of it
    // without blocking, so that launch() never waits. The base has nothing to do.
    virtual QCoro::Task<void> prepare(Harness harness, QMap<QString, QString> extraEnvVars, AppSettings* appSettings);

    // Launches `pane` in `processDirectory`. True: the new controller is installed on the pane.
    // False: Agent Control refused; the pane's setupState is already failed with the reason,
    // no controller is installed and any monitor it installed stays.
    virtual bool launch(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane,
                        const QString& processDirectory, const QStringList& extraArgs,
                        const QMap<QString, QString>& extraEnvVars, AppSettings* appSettings) = 0;
};

} // namespace zenquil
