#pragma once

#include "Support/RawValueEnum.h"
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// The sections of the icon picker; the raw value is the section title.
enum class StatusLineIconCategory { Development, Repository, Status, Time, Cost, Data, Network, People, Alert };

template <>
struct RawValueNames<StatusLineIconCategory> {
    static constexpr RawValueCase<StatusLineIconCategory> cases[] = {
        {StatusLineIconCategory::Development, u"Development"},
        {StatusLineIconCategory::Repository, u"Repository"},
        {StatusLineIconCategory::Status, u"Status"},
        {StatusLineIconCategory::Time, u"Time"},
        {StatusLineIconCategory::Cost, u"Cost"},
        {StatusLineIconCategory::Data, u"Data"},
        {StatusLineIconCategory::Network, u"Network"},
        {StatusLineIconCategory::People, u"People"},
        {StatusLineIconCategory::Alert, u"Alert"},
    };
};
inline QString statusLineIconCategoryRawValue(StatusLineIconCategory value) { return rawValueOf(value); }
inline std::optional<StatusLineIconCategory> statusLineIconCategoryFromRawValue(QStringView raw) { return fromRawValue<StatusLineIconCategory>(raw); }
inline const QList<StatusLineIconCategory>& allStatusLineIconCategories() { return allCasesOf<StatusLineIconCategory>(); }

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
