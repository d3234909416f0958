#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QMenu;
class QScrollArea;

namespace zenquil {

class AppSettings;
class AppState;
class TabButtonView;
class UpdateAvailability;
class UpdatePillView;

// The strip across the top of the main window: one button per tab in workspace order,
// scrolling sideways when they do not fit, and the update pill at the trailing end while the
// update checker knows of a newer build.
class TabBarView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Not owned; without one the pill never shows.
        UpdateAvailability* updateAvailability = nullptr;
        // Opens the settings window at a page (its raw value). Used by the pill.
        std::function<void(const QString& section)> showSettingsSection;
    };

    explicit TabBarView(AppState& appState, AppSettings& appSettings, QWidget* parent = nullptr);
    TabBarView(AppState& appState, AppSettings& appSettings, Options options, QWidget* parent = nullptr);
    ~TabBarView() override;

    // In display order.
    QList<TabButtonView*> tabButtons() const;
    UpdatePillView* updatePill() const { return pill_; }
    // Whether the pill is part of the bar right now.
    bool isUpdatePillShown() const;

    // The strip's own menu: "Create Tab".
    void populateContextMenu(QMenu& menu);

private:
    void syncTabButtons();
    void updatePillVisibility();

    AppState& appState_;
    AppSettings& appSettings_;
    QPointer<UpdateAvailability> updateAvailability_;
    QScrollArea* scrollArea_ = nullptr;
    QHBoxLayout* buttonsLayout_ = nullptr;
    QHash<QUuid, TabButtonView*> buttons_;
    QWidget* pillSlot_ = nullptr;
    UpdatePillView* pill_ = nullptr;
};

} // namespace zenquil
