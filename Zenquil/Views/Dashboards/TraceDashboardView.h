#pragma once

#include "Services/Dashboards/TracePane.h"
#include "Services/Dashboards/TraceRepository.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace zenquil {

class TracePaneDetailView;
class TracePaneSidebarView;


// The Trace Dashboard window's content: the pane browser on the left, the header and the
// selected pane's traces on the right. Lists the traces folder again each time it comes on
// screen. Holds the repository it is given; whoever builds it keeps that alive as long.
class TraceDashboardView : public QWidget {
    Q_OBJECT
public:
    explicit TraceDashboardView(TraceRepository& repository, QWidget* parent = nullptr);

    TraceRepository* repository() const { return repository_; }
    const std::optional<QString>& selectedPaneID() const { return selectedPaneID_; }
    TracePaneSidebarView* sidebar() const { return sidebar_; }
    // Null until a pane was chosen.
    TracePaneDetailView* paneDetail() const { return paneDetail_; }

    // What a click on a pane row does.
    void choosePane(const TracePane& pane);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateDetail();

    QPointer<TraceRepository> repository_;
    std::optional<QString> selectedPaneID_;
    TracePaneSidebarView* sidebar_ = nullptr;
    QWidget* rightColumn_ = nullptr;
    QWidget* emptyDetail_ = nullptr;
    // Shown while the selected file is read from its newest end only.
    QLabel* truncatedNote_ = nullptr;
    TracePaneDetailView* paneDetail_ = nullptr;
};

} // namespace zenquil
