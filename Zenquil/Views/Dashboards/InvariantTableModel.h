#pragma once

#include "Platform/Invariants/InvariantViolation.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QUuid>

#include <optional>

namespace zenquil {

// The rows of the invariant dashboard's table: one violation a row, in the five columns and a
// last empty one that carries the row's background to the table's edge. Rows are drawn only
// as they come into view.
class InvariantTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, IntegrationColumn, SeverityColumn, IDColumn, DescriptionColumn, FillerColumn, ColumnCount };
    enum Role {
        ViolationIDRole = Qt::UserRole + 1, // QUuid
        IsSelectedRole,                     // bool
        IdentifierRole,                     // "invariant-dashboard-row" for every row
    };
    static constexpr char kRowIdentifier[] = "invariant-dashboard-row";
    // Widths of the four fixed columns, left to right.
    static constexpr int kFixedColumnWidths[] = {120, 180, 140, 300};

    explicit InvariantTableModel(QObject* parent = nullptr);

    void setViolations(QList<InvariantViolation> violations);
    const QList<InvariantViolation>& violations() const { return violations_; }
    void setSelectedID(std::optional<QUuid> id);

    // "Warning" / "Error".
    static QString severityTitle(Invariant::Severity severity);
    // Selected before stripes; stripes follow the position in the shown list.
    static QColor rowBackground(bool isSelected, int rowIndex);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<InvariantViolation> violations_;
    std::optional<QUuid> selectedID_;
};

} // namespace zenquil
