#pragma once

#include <QWidget>

namespace zenquil {

// A row that shows one catalog entry and reads it again on refresh().
class CatalogRow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Shows the entry as the catalog now holds it, without telling anyone.
    virtual void refresh() = 0;
};

} // namespace zenquil
