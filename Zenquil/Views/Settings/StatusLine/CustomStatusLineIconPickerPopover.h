#pragma once

#include "Models/StatusLineIconOption.h"
#include "Views/Settings/StatusLine/ValueBinding.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zenquil {

// The searchable list of curated icons for a custom status-line field, grouped by category.
// Besides the curated icons it offers any other icon name the application can draw when the
// user types it exactly, and says so when the typed name is no such icon. A choice is written
// through the symbol binding, then the popover closes itself through the presented binding.
class CustomStatusLineIconPickerPopover : public QFrame {
    Q_OBJECT
public:
    CustomStatusLineIconPickerPopover(ValueBinding<QString> selectedSymbol, ValueBinding<bool> isPresented,
                                      QWidget* parent = nullptr);

    // Shows the popover under the anchor's bottom edge, starting from an empty search.
    void popUp(QWidget* anchor);

    QString searchText() const { return searchText_; }

    // The curated options that match the search text, in list order.
    QList<StatusLineIconOption> matchingOptions() const { return matchingOptions(searchText_); }
    // The trimmed search text when it names an available icon no curated option has.
    std::optional<QString> exactSymbolName() const { return exactSymbolName(searchText_); }
    // The search text is not blank, matches no curated option and names no available icon.
    bool hasInvalidExactSymbolQuery() const { return hasInvalidExactSymbolQuery(searchText_); }

    static QList<StatusLineIconOption> matchingOptions(QStringView searchText);
    static std::optional<QString> exactSymbolName(QStringView searchText);
    static bool hasInvalidExactSymbolQuery(QStringView searchText);

    // "“<text>” is not an available icon."
    static QString invalidQueryText(const QString& searchText);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setSearchText(const QString& text);
    void rebuild();
    void addToList(QWidget* widget);
    void choose(const QString& symbol);

    ValueBinding<QString> selectedSymbol_;
    ValueBinding<bool> isPresented_;
    QString searchText_;

    QLineEdit* searchField_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QFrame* divider_ = nullptr;
    QPushButton* exactButton_ = nullptr;
    QLabel* validationLabel_ = nullptr;
};

} // namespace zenquil
