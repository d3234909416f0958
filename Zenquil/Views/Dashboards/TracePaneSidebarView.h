#pragma once

#include "Services/Dashboards/TracePane.h"
#include "Services/Dashboards/TraceRepository.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace zenquil {



// The pane browser: the repository's tabs with their panes, a refresh button, and the empty
// state when the traces folder holds nothing. Reports clicks; the selection belongs to the
// caller, and every row whose pane id equals it is highlighted.
class TracePaneSidebarView : public QWidget {
    Q_OBJECT
public:
    explicit TracePaneSidebarView(TraceRepository& repository, QWidget* parent = nullptr);

    void setSelectedPaneID(const std::optional<QString>& paneID);
    const std::optional<QString>& selectedPaneID() const { return selectedPaneID_; }

signals:
    void paneSelected(const zenquil::TracePane& pane);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void updateSelection();

    QPointer<TraceRepository> repository_;
    std::optional<QString> selectedPaneID_;
    QScrollArea* list_ = nullptr;
    QWidget* emptyState_ = nullptr;
};

} // namespace zenquil
