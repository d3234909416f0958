#pragma once

#include "Platform/Invariants/InvariantViolation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace zenquil {

class InvariantRepository;
class InvariantTableModel;

// The Invariant Dashboard window's content: the violations of the invariant log, newest first,
// narrowed by a filter, with the context of the chosen one below and the repository's two
// error texts as banners. Owns its repository; starts it on every appearance and on every
// reporter change while shown. Writes nothing.
class InvariantDashboardView : public QWidget {
    Q_OBJECT
public:
    // Over a new repository for the folder that holds "invariants.jsonl". Reads nothing yet.
    explicit InvariantDashboardView(const QString& directory, QWidget* parent = nullptr);
    // Takes ownership of the repository.
    explicit InvariantDashboardView(InvariantRepository* repository, QWidget* parent = nullptr);

    InvariantRepository* repository() const { return repository_; }
    const std::optional<QUuid>& selectedID() const { return selectedID_; }
    const QString& filter() const { return filter_; }
    QTableView* table() const { return table_; }

    QList<InvariantViolation> filteredViolations() const;
    std::optional<InvariantViolation> selectedViolation() const;
    void select(const QUuid& id);

    // The violations whose id, integration or description hold the filter, ignoring case; an
    // empty filter keeps all. The filter is used as typed, blanks included.
    static QList<InvariantViolation> filtered(const QList<InvariantViolation>& violations, const QString& filter);
    // The Description column's width for the width offered to the table.
    static int descriptionWidth(int tableWidth);
    // "key=value" in code-point order of the keys.
    static QStringList contextLines(const InvariantViolation& violation);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void updateTable();
    void updateBanners();
    void updateContext();
    void layOutColumns();

    InvariantRepository* repository_ = nullptr;
    std::optional<QUuid> selectedID_;
    QString filter_;

    QLineEdit* filterField_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QLabel* writerBanner_ = nullptr;
    QLabel* watcherBanner_ = nullptr;
    QLabel* truncatedBanner_ = nullptr;
    QTableView* table_ = nullptr;
    InvariantTableModel* model_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QLabel* emptyDetail_ = nullptr;
    QScrollArea* context_ = nullptr;
    QVBoxLayout* contextLines_ = nullptr;
};

} // namespace zenquil
