#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// The sections of the icon picker; the raw value is the section title.
enum class StatusLineIconCategory { Development, Repository, Status, Time, Cost, Data, Network, People, Alert };
QString statusLineIconCategoryRawValue(StatusLineIconCategory category);
std::optional<StatusLineIconCategory> statusLineIconCategoryFromRawValue(QStringView raw);
const QList<StatusLineIconCategory>& allStatusLineIconCategories();

// One curated choice of the custom-field icon picker.
struct StatusLineIconOption {
    QString symbol; // icon name, also the option's identity
    QString displayName;
    StatusLineIconCategory category = StatusLineIconCategory::Development;
    QStringList keywords; // three lower-case search words

    bool operator==(const StatusLineIconOption&) const = default;

    // The 52 options, grouped by category in category order.
    static const QList<StatusLineIconOption>& all();
    // The picker's filter: everything for a blank query, otherwise the options whose display
    // name, symbol or a keyword contains the trimmed query, ignoring case, in list order.
    static QList<StatusLineIconOption> search(QStringView query);
};

} // namespace zenquil
