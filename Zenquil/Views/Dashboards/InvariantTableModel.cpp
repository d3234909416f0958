/*
 * Presents a list of violations as a table and marks one row as selected. A new list is announced
 * as a full reset, a new selection only as changed roles. The selection is an id that data
 * compares with each row, so it may be set before or after the list and may name a violation that
 * is not in it.
 */
#include "Views/Dashboards/InvariantTableModel.h"

#include "Views/Dashboards/TimeOfDayFormat.h"
#include "Views/Theme.h"

#include <cmath>
#include <utility>

namespace zenquil {

InvariantTableModel::InvariantTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void InvariantTableModel::setViolations(QList<InvariantViolation> violations)
{
    beginResetModel();
    violations_ = std::move(violations);
    endResetModel();
}

void InvariantTableModel::setSelectedID(std::optional<QUuid> id)
{
    if (id == selectedID_)
        return;
    selectedID_ = id;
    // Covers the whole table, as the old and new rows are not looked up, but names just the two
    // roles that depend on the selection. An empty list has no last row to build an index from.
    if (!violations_.isEmpty())
        emit dataChanged(index(0, 0), index(int(violations_.size()) - 1, ColumnCount - 1),
                         {Qt::BackgroundRole, IsSelectedRole});
}

QString InvariantTableModel::severityTitle(Invariant::Severity severity)
{
    // Any severity other than Error reads as "Warning".
    return severity == Invariant::Severity::Error ? QStringLiteral("Error") : QStringLiteral("Warning");
}

QColor InvariantTableModel::rowBackground(bool isSelected, int rowIndex)
{
    if (isSelected) {
        QColor colour = Theme::selectedBlue();
        colour.setAlphaF(0.2f);
        return colour;
    }
    // Rows count from 0, so the first takes the sidebar colour and the second the alternate one.
    return rowIndex % 2 == 1 ? Theme::altRow() : Theme::sidebar();
}

int InvariantTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(violations_.size());
}

int InvariantTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant InvariantTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= violations_.size())
        return {};
    const InvariantViolation& v = violations_[index.row()];
    // With no selection the optional is empty and equals no id.
    const bool selected = selectedID_ == v.id;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            // Cuts to whole seconds before going to milliseconds: 12.9 gives 12000. floor rounds
            // down before 1970 too, so -0.5 gives -1000, where the cast alone would give 0.
            return TimeOfDayFormat::text(qint64(std::floor(v.timestamp.unixSeconds())) * 1000);
        case IntegrationColumn:
            return v.integration;
        case SeverityColumn:
            return severityTitle(v.severity);
        case IDColumn:
            return v.invariantID;
        case DescriptionColumn:
            return v.description;
        default:
            return {};
        }
    case Qt::BackgroundRole:
        return rowBackground(selected, index.row());
    case ViolationIDRole:
        return v.id;
    case IsSelectedRole:
        return selected;
    case IdentifierRole:
        return QString::fromLatin1(kRowIdentifier);
    default:
        return {};
    }
}

QVariant InvariantTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return QStringLiteral("Time");
    case IntegrationColumn:
        return QStringLiteral("Integration");
    case SeverityColumn:
        return QStringLiteral("Severity");
    case IDColumn:
        return QStringLiteral("ID");
    case DescriptionColumn:
        return QStringLiteral("Description");
    default:
        return QString();
    }
}

} // namespace zenquil
