#pragma once

#include <QString>

#include <utility>

namespace zenquil {

// A pane that is not ready: still loading (its worktree is being resolved) or failed with the
// message shown in place of its terminal. A pane without a setup state is ready.
// Deliberately without equality: every assignment of a pane's setup state notifies.
class PaneSetupState {
public:
    static PaneSetupState loading() { return PaneSetupState(QString(), false); }
    static PaneSetupState failed(const QString& error) { return PaneSetupState(error, true); }

    bool isLoading() const { return !failed_; }
    bool isFailed() const { return failed_; }
    // The failure's message; empty while loading.
    const QString& error() const { return error_; }

private:
    PaneSetupState(QString error, bool failed)
        : error_(std::move(error))
        , failed_(failed)
    {
    }

    QString error_;
    bool failed_;
};

} // namespace zenquil
