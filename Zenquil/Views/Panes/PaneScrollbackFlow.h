#pragma once

#include "Models/ScrollbackLimit.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QMessageBox;
class QWidget;

namespace zenquil {

class AppSettings;
class AppState;
class CustomScrollbackSheet;
class Pane;
class PaneContextMenuHost;

// One pane's scrollback changes from its context menu: a change that keeps at least as many
// lines applies at once, a reduction waits for the user to confirm it (the oldest lines are
// gone for good), and every applied change writes the session file. Also runs the custom-limit
// sheet. Limits are optional throughout: no limit means "follow the global default". Lives as
// a child of the pane view's sheet parent; holds the model objects weakly. GUI thread only.
class PaneScrollbackFlow : public QObject {
    Q_OBJECT
public:
    PaneScrollbackFlow(Pane& pane, AppState& appState, AppSettings& appSettings, QWidget* sheetParent,
                       QObject* parent);

    // The flow of the host's pane, made on first use.
    static PaneScrollbackFlow* forHost(PaneContextMenuHost& host);

    // Applies the limit at once unless its effective line count is below the pane's current
    // one; then it keeps the limit pending and asks first.
    void requestScrollbackChange(const std::optional<ScrollbackLimit>& requested);
    // Stores the pane's override (notifying only on a real change) and writes the session file.
    void applyScrollbackChange(const std::optional<ScrollbackLimit>& limit);

    // "Custom…": a draft of the pane's override, else an explicit finite limit of the global
    // default's effective count, with that count as the lines text.
    void openCustomSheet();

    // The reduction alert's two answers.
    void confirmReduction();
    void cancelReduction();

    Pane* pane() const;
    // While the reduction alert is shown: the limit it would apply.
    const std::optional<ScrollbackLimit>& pendingScrollback() const { return pendingScrollback_; }
    // The open alert and sheet, null when not shown.
    QMessageBox* reductionWarning() const;
    CustomScrollbackSheet* customSheet() const;

private:
    void showReductionWarning();

    QPointer<Pane> pane_;
    QPointer<AppState> appState_;
    QPointer<AppSettings> appSettings_;
    QPointer<QWidget> sheetParent_;
    std::optional<ScrollbackLimit> pendingScrollback_;
    QPointer<QMessageBox> reductionWarning_;
    QPointer<CustomScrollbackSheet> customSheet_;
};

} // namespace zenquil
