#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace zenquil {

class CatalogRow;
class SettingsFormSection;

// One form section listing catalog entries by id. When the ids change, the section is built
// again, keeping the rows of ids it still lists (a row being edited keeps its state); otherwise
// every row just refreshes.
class CatalogSection : public QWidget {
    Q_OBJECT
public:
    using RowFactory = std::function<CatalogRow*(const QString& id)>;
    using WidgetFactory = std::function<QWidget*()>;

    CatalogSection(QString header, QString footer, RowFactory makeRow, WidgetFactory makeTrailing = {},
                   QWidget* parent = nullptr);

    void display(const QStringList& ids);

    const QStringList& ids() const { return ids_; }
    const QList<CatalogRow*>& rows() const { return rows_; }
    SettingsFormSection* formSection() const { return section_; }

private:
    void rebuild(const QStringList& ids);

    QString header_;
    QString footer_;
    RowFactory makeRow_;
    WidgetFactory makeTrailing_;
    QVBoxLayout* layout_ = nullptr;
    SettingsFormSection* section_ = nullptr;
    QStringList ids_;
    QList<CatalogRow*> rows_;
    bool built_ = false;
};

} // namespace zenquil
