#pragma once

#include "Models/Harness.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace zenquil {

class AppSettings;

// Hands a pane's agent its Agent Control endpoint and credential by rewriting the pane's
// command line and environment, and undoes what an earlier rewrite added. Served by the
// Agent Control server. GUI thread only.
class AgentControlLaunchInjection {
public:
    struct Request {
        QUuid paneID;
        QString paneName;
        QUuid tabID;
        QString tabName;
        Harness harness = Harness::Shell;
        bool injectionEnabled = false;
        // Absent: nothing is injected, only earlier injections are stripped.
        AppSettings* settings = nullptr;
        std::optional<QStringList> commandArgs;
        QStringList environment;
    };

    struct Prepared {
        std::optional<QStringList> commandArgs;
        QStringList environment;
        // The temporary plugin folder made for a Cursor pane.
        std::optional<QString> cursorPluginDirectory;
    };

    // Either the rewritten launch or the refusal's one user-facing sentence.
    class Outcome {
    public:
        static Outcome prepared(Prepared value) { return Outcome(std::move(value), QString()); }
        static Outcome refused(QString error) { return Outcome(std::nullopt, std::move(error)); }

        bool isPrepared() const { return prepared_.has_value(); }
        const Prepared& value() const { return *prepared_; }
        const QString& error() const { return error_; }

    private:
        Outcome(std::optional<Prepared> prepared, QString error)
            : prepared_(std::move(prepared))
            , error_(std::move(error))
        {
        }
        std::optional<Prepared> prepared_;
        QString error_;
    };

    virtual ~AgentControlLaunchInjection() = default;

    // Always strips an earlier injection; for an agent pane with injection on and settings at
    // hand it also registers the pane's credential and applies the tool's adapter. Refuses
    // when the tool cannot be injected, the configuration is invalid or the server is down.
    virtual Outcome prepare(const Request& request) = 0;

    // The command without the arguments an earlier injection added for the tool.
    virtual QStringList removingControlArguments(const QStringList& command, Harness harness) const = 0;

    // Deletes one of the application's own Cursor plugin folders; anything else (absent, a
    // foreign folder, a link) is left alone. Failures are ignored.
    virtual void removeCursorPluginDirectory(const std::optional<QString>& directory) = 0;

    // The entries without every one that begins with "ZENQUIL_MCP_TOKEN=" or
    // "ZENQUIL_MCP_ENDPOINT=", order kept.
    static QStringList removingControlEnvironment(const QStringList& environment);
};

} // namespace zenquil
