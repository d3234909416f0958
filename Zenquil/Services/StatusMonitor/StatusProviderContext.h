#pragma once

#include "Models/Harness.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Support/Uuid.h"
#include "Support/Date.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace zenquil {

// The pane facts a status provider is built from; the monitor makes one for every pane with
// a working directory. A plain copy: providers keep what they need.
struct StatusProviderContext {
    QUuid paneID;
    // Never empty: an empty pane name has already become the start of the pane's UUID.
    QString paneName;
    QUuid tabID;
    QString tabName;
    QString workingDirectory;
    Harness harness = Harness::Shell;
    Date processStartTime;
    QStringList launchArgs;
    QMap<QString, QString> environment;
    std::optional<QString> detectedHarnessVersion;
    // The private runtime folder for the pane's files, ending in "/"; empty when there is none.
    QString runtimeFolder;
    // Codex panes only: where the pane's hook script records its session.
    std::optional<QString> codexHookRecordPath;
    std::optional<int> opencodePort;
    // The process the pane started, 0 while none runs; unset: not known. GUI thread.
    std::function<qint64()> paneProcessID;
    // Whether the pane's process has been started (it may have ended since); unset: it has.
    std::function<bool()> paneProcessStarted;
    std::optional<QString> opencodeSessionID;
    // The OpenCode client takes its server credentials from here.
    QMap<QString, QString> opencodeEnvironment;
    // How often a provider that counts the folder's changed lines counts them again.
    std::chrono::milliseconds gitRefreshInterval{15000};
    // Whether pull-request tracking is on, as the settings in memory say now; unset: on.
    std::function<bool()> pullRequestTrackingEnabled;

    // "pane.name", "pane.id", "tab.id", "tab.name": the pane's part of every span.
    static SpanAttributes paneSpanAttributes(const QString& paneName, const QUuid& paneID, const QUuid& tabID,
                                             const QString& tabName)
    {
        return {{QStringLiteral("pane.name"), paneName},
                {QStringLiteral("pane.id"), Uuid::format(paneID)},
                {QStringLiteral("tab.id"), Uuid::format(tabID)},
                {QStringLiteral("tab.name"), tabName}};
    }
    SpanAttributes paneAttributes() const { return paneSpanAttributes(paneName, paneID, tabID, tabName); }
};

} // namespace zenquil
